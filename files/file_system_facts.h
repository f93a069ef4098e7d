// What a file system does with what the program writes, as far as the kernel tells: which
// flushes make a rewrite durable there, and whether its swap of names can be trusted.
#pragma once

#include "files/file_services.h"

#include <optional>
#include <string_view>

namespace corvane {

// Whether one FlushFileSystem makes everything written on the folder's file system
// durable, content, metadata and names alike, as a flush of each file and of the folder
// would, and whether the file system reaches the device in the order its changes were
// made, so that a rename never lands after a delete that followed it: file systems that
// write through a journal or in transactions and flush the device's cache on a sync
// (ext4 with a journal, xfs, btrfs). Elsewhere a sync may stop short of the device or
// the server (FUSE, network and FAT file systems, ext4 without a journal, whose sync
// writes the folders' blocks after its flush of the cache), and each file is flushed
// alone. Anything that cannot be told counts as not.
bool OneFlushCoversFileSystem(FolderHandle folder);

// Whether, where one flush does not cover everything, a second FlushFileSystem begun once
// a first has returned makes everything written before the first durable, though in no
// order: ext4 without a journal, whose sync writes the files, their records and the
// folders' blocks and waits for them all, but flushes the device's cache before the last
// of them, so that only the next sync's flush covers them. Anything that cannot be told
// counts as not.
bool SecondFlushCoversFileSystem(FolderHandle folder);

// Whether the folder's file system writes a file's directory entry when the file itself
// is flushed, and not with its folder (FAT and exFAT in the kernel): a rename there is
// made durable by flushing the file it names.
bool EntriesFlushedWithFiles(FolderHandle folder);

// Whether the file is on a FUSE mount, whose daemon may not swap names as the kernel's
// file systems do; false where that cannot be told (the call on the file tells why).
bool OnFuseMount(FileAt file);

// Whether every call that names a file in the folder has the file system's daemon read the
// folder's entries one by one, while its flushes reach no device: FAT through fusefat. There
// each file in flight lengthens every call by its temporary name's entries, the daemon
// answers one call at a time, and a flush shared by a group saves nothing, so a run goes
// fastest one file after the other. Told by the daemon the mount names (its type
// "fuse.fusefat" in /proc/self/mountinfo): what each call costs shows in no answer.
bool CallsReadFolderEntryByEntry(FolderHandle folder);

// The daemon that /proc/self/mountinfo's text `mountInfo` names for the mount of device
// `major`:`minor` ("fusefat" for the type "fuse.fusefat"), or empty where that mount is no
// FUSE mount with a named daemon, or is not there.
std::string FuseDaemonInMountInfo(std::string_view mountInfo, unsigned major, unsigned minor);

// Tests set what CallsReadFolderEntryByEntry answers for every folder; nothing gives the
// mount's answer back.
void PretendCallsReadFolderEntryByEntry(std::optional<bool> answer);

} // namespace corvane
