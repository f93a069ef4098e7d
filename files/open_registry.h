// What the file services know of the handles they gave out, for the fault seam and for
// the one-holder rule of OpenFile. Internal to the file services.
#pragma once

#include "files/file_services.h"

#include <string>
#include <sys/stat.h>

namespace corvane::open_registry {

// The path a file handle was opened with; empty for a handle the services did not give.
std::string PathOf(FileHandle handle);

// Records the handle unless the file is already claimed through the services; checked and
// recorded under one lock, so two threads opening one file cannot both claim it.
// `createdIn` is the open folder in which the file was just created, exclusively, by a name
// without a separator: such a file lies on that folder's file system, never on another
// mounted over a name, so it shares the folder's noted type.
bool Claim(FileHandle handle, const char* path, const struct stat& status,
           FolderHandle createdIn = InvalidFolderHandle);
void Release(FileHandle handle);

// The path a folder handle was opened with.
std::string FolderPathOf(FolderHandle folder);
void RecordFolder(FolderHandle folder, const char* path);
void ReleaseFolder(FolderHandle folder);

// The folder's path and the name, with one separator between them.
std::string PathOf(const FileAt& file);

// The file system type noted for an open folder, or for a file created in it while that
// folder is still open (the same handle, not one that took its number since); 0 where
// none is noted. A folder handle stays on the file system it was opened on, so the type
// holds until it is closed.
unsigned long NotedFileSystemType(int descriptor);
// Notes the type for a folder handle of the services; nothing for any other descriptor.
void NoteFileSystemType(int descriptor, unsigned long type);

} // namespace corvane::open_registry
