// What a rewritten file keeps of the file it replaces besides its content: owner, group,
// permission bits, access ACL and extended attributes. Part of the file services: every
// call passes through the fault seam and reports a FileResult.
#pragma once

#include "files/file_services.h"

#include <string>
#include <vector>

namespace corvane {

struct ExtendedAttribute {
    std::string name;
    std::string value;
};

// What ReadMetadata takes from a file beyond its FileEntry.
struct FileMetadata {
    // The access ACL in libacl's external form; empty when the file has none beyond its
    // permission bits, or its file system keeps no ACLs.
    std::vector<unsigned char> accessAcl;
    // The user, trusted and security attributes the process can read. The ACL's own
    // system attributes are not among them: they travel as the ACL.
    std::vector<ExtendedAttribute> attributes;
};

// What decides whether the files this process creates can be given another's owner and
// group: its capabilities, user and groups. Only the process's own calls change them, so a
// run reads them once, at its start, and hands the value to each file's check; never kept
// for longer, since a process may give up its rights (a test's child drops root).
struct OwnerRights {
    bool mayGiveAway = false; // CAP_CHOWN with CAP_FOWNER
    uid_t user = 0;
    std::vector<gid_t> groups; // the effective group and the supplementary ones
};
OwnerRights ReadOwnerRights();

// True when a file that this process creates can be given the owner and group of
// `entry`: the process may give files away, or it owns the file itself and belongs to its
// group. Asked before anything is written, so that a file that would change hands is
// refused untouched.
bool MayKeepOwnerAndGroup(const FileEntry& entry, const OwnerRights& rights);

// Whether two records give the same access ACL and the same `user.` attributes, in any
// order: what a rewrite compares to see that the owner changed neither meanwhile.
bool SameAclAndUserAttributes(const FileMetadata& one, const FileMetadata& other);

// Reads the open file's access ACL and extended attributes. A file system that keeps
// neither gives an empty record, never a failure.
FileResult ReadMetadata(FileHandle handle, FileMetadata& metadata);

// Strips what a folder's default ACL gave a freshly created file, leaving it readable
// and writable by its owner alone.
FileResult MakePrivate(FileHandle handle);

// Gives an open file the owner and group of another file's entry, then the access ACL of
// `acl` when it holds one, then the entry's permission bits: in this order the file is
// never open to more people than the original, not even for a moment. Only what differs
// is changed, so a file system that gives every file one owner and mode, and refuses to
// change them, is no failure when the file has them already. In the end the file has
// exactly the entry's owner, group and bits, or the call fails; an ACL that cannot be
// set is a failure too, as the file would be open to others than the original was.
// Where a served file system (sshfs, NFS, SMB) shows no ACLs, the group bits are never
// raised above those the file has: they may stand for the mask of an ACL the server
// gave the file and does not show, so the file keeps the entry's bits less those.
FileResult CopyOwnerAndMode(FileHandle handle, const FileEntry& from,
                            const FileMetadata* acl = nullptr);

// Gives an open file the extended attributes of `from`, once it has its final owner (a
// change of owner drops some). A user attribute that cannot be set is a failure; a
// trusted or security attribute the process may not set, or the file system does not
// keep, is left out.
FileResult CopyAttributes(FileHandle handle, const FileMetadata& from);

} // namespace corvane
