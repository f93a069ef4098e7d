// What a rewritten file keeps of the file it replaces besides its content: owner, group,
// permission bits, access ACL and extended attributes. Part of the file services: every
// call passes through the fault seam and leaves errno as the system set it.
#pragma once

#include "platform/file_services.h"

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

// True when a file that this process creates can be given the owner and group of
// `entry`: the process may give files away (CAP_CHOWN with CAP_FOWNER), or it owns the
// file itself and belongs to its group. Asked before anything is written, so that a
// file that would change hands is refused untouched.
bool MayKeepOwnerAndGroup(const FileEntry& entry);

// Reads the open file's access ACL and extended attributes. A file system that keeps
// neither gives an empty record, never a failure.
bool ReadMetadata(FileHandle handle, FileMetadata& metadata);

// Strips what a folder's default ACL gave a freshly created file, leaving it readable
// and writable by its owner alone.
bool MakePrivate(FileHandle handle);

// Gives an open file the owner and group, then the permission bits, of another file's
// entry. A change it is refused is no failure when the file has the value already, as
// on file systems that give every file one owner and mode; in the end the file has
// exactly the entry's owner, group and bits, or the call fails.
bool CopyOwnerAndMode(FileHandle handle, const FileEntry& from);

// Gives an open file the access ACL and the extended attributes of `from`. An ACL that
// cannot be set is a failure: the file would be open to others than the original was.
// A user attribute that cannot be set is one too; a trusted or security attribute the
// process may not set, or the file system does not keep, is left out.
bool CopyMetadata(FileHandle handle, const FileMetadata& from);

} // namespace corvane
