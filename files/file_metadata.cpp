#include "files/file_metadata.h"

#include "files/file_fault_seam.h"
#include "files/file_system_types.h"
#include "files/seam_checks.h"

#include <acl/libacl.h>
#include <algorithm>
#include <cerrno>
#include <initializer_list>
#include <iterator>
#include <linux/capability.h>
#include <sys/acl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace corvane {

namespace {

// The file system keeps no ACLs or attributes of this kind: nothing to read or carry.
bool Unsupported(int error) {
    return error == ENOTSUP || error == EOPNOTSUPP || error == ENOSYS;
}

// How a file system says that it keeps no owners and modes of its own (FAT answers
// ENOSYS, others ENOTSUP, or EPERM where every file has the mount's owner and mode).
bool KeepsNoOwners(int error) {
    return error == ENOSYS || error == ENOTSUP || error == EPERM;
}

// Whether the process has every one of `capabilities` in its effective set: one capget.
bool HasCapabilities(std::initializer_list<unsigned> capabilities) {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
    if (::syscall(SYS_capget, &header, data) != 0) {
        return false;
    }
    return std::all_of(capabilities.begin(), capabilities.end(), [&data](unsigned capability) {
        return ((data[capability / 32].effective >> (capability % 32)) & 1u) != 0;
    });
}

std::vector<gid_t> OwnGroups() {
    std::vector<gid_t> groups{::getegid()};
    const int count = ::getgroups(0, nullptr);
    if (count <= 0) {
        return groups;
    }
    groups.resize(1 + static_cast<std::size_t>(count));
    const int got = ::getgroups(count, groups.data() + 1);
    groups.resize(1 + static_cast<std::size_t>(std::max(got, 0)));
    return groups;
}

// Frees an ACL on every way out, once the errno of the call that failed is taken.
struct AclHolder {
    acl_t acl;
    ~AclHolder() {
        if (acl != nullptr) {
            ::acl_free(acl);
        }
    }
};

// The namespaces a rewritten file keeps. Others are the system's own: the ACL travels
// through libacl, and the rest describe the file system, not the file.
enum class Namespace { User, Privileged, Other };

Namespace NamespaceOf(const std::string& name) {
    if (name.rfind("user.", 0) == 0) {
        return Namespace::User;
    }
    if (name.rfind("trusted.", 0) == 0 || name.rfind("security.", 0) == 0) {
        return Namespace::Privileged;
    }
    return Namespace::Other;
}

// A privileged attribute the process may not read or set, or one the file system does
// not keep, is left out.
bool MayLeaveOut(Namespace space, int error) {
    return space == Namespace::Privileged &&
           (error == EPERM || error == EACCES || Unsupported(error));
}

// The helpers below give 0, or the errno of the system call that failed, read at once.

// Sizes are asked first; an attribute that grew in between is asked again.
int ListAttributes(FileHandle handle, std::string& names) {
    for (;;) {
        const ssize_t size = ::flistxattr(handle, nullptr, 0);
        if (size < 0) {
            return errno;
        }
        if (size == 0) {
            names.clear(); // most files carry none
            return 0;
        }
        names.resize(static_cast<std::size_t>(size));
        const ssize_t got = ::flistxattr(handle, names.data(), names.size());
        if (got >= 0) {
            names.resize(static_cast<std::size_t>(got));
            return 0;
        }
        if (errno != ERANGE) {
            return errno;
        }
    }
}

int GetAttribute(FileHandle handle, const std::string& name, std::string& value) {
    for (;;) {
        const ssize_t size = ::fgetxattr(handle, name.c_str(), nullptr, 0);
        if (size < 0) {
            return errno;
        }
        value.resize(static_cast<std::size_t>(size));
        const ssize_t got = ::fgetxattr(handle, name.c_str(), value.data(), value.size());
        if (got >= 0) {
            value.resize(static_cast<std::size_t>(got));
            return 0;
        }
        if (errno != ERANGE) {
            return errno;
        }
    }
}

// The names of `listed`, as flistxattr gives them, each ended by a NUL.
bool Lists(const std::string& listed, const char* name) {
    for (std::size_t at = 0; at < listed.size();) {
        const std::size_t end = std::min(listed.find('\0', at), listed.size());
        if (listed.compare(at, end - at, name) == 0) {
            return true;
        }
        at = end + 1;
    }
    return false;
}

int ReadAttributes(FileHandle handle, const std::string& names,
                   std::vector<ExtendedAttribute>& attributes) {
    for (std::size_t at = 0; at < names.size();) {
        const std::size_t end = std::min(names.find('\0', at), names.size());
        std::string name = names.substr(at, end - at);
        at = end + 1;
        const Namespace space = NamespaceOf(name);
        if (space == Namespace::Other) {
            continue;
        }
        std::string value;
        if (const int error = GetAttribute(handle, name, value)) {
            // Removed since the list was read: it is no longer the file's.
            if (error == ENODATA || MayLeaveOut(space, error)) {
                continue;
            }
            return error;
        }
        attributes.push_back({std::move(name), std::move(value)});
    }
    return 0;
}

// Whether a regular file's access ACL says more than its mode: 1, 0, or -1 with errno set.
// A file has no default ACL, so its access ACL alone is looked at (libacl's
// acl_extended_fd asks for both). In the kernel's form an ACL is a 4-byte header and 8
// bytes an entry, and an ACL of the three entries the mode stands for says nothing more.
constexpr const char* AccessAclName = "system.posix_acl_access";

int HasExtendedAcl(FileHandle handle) {
    const ssize_t size = ::fgetxattr(handle, AccessAclName, nullptr, 0);
    if (size < 0) {
        return errno == ENODATA ? 0 : -1;
    }
    constexpr ssize_t ModeOnly = 4 + 3 * 8;
    return size > ModeOnly ? 1 : 0;
}

int ReadAccessAcl(FileHandle handle, std::vector<unsigned char>& bytes) {
    const int extended = HasExtendedAcl(handle);
    if (extended < 0) {
        return Unsupported(errno) ? 0 : errno;
    }
    if (extended == 0) {
        return 0; // the permission bits say it all
    }
    const AclHolder owned{::acl_get_fd(handle)};
    if (owned.acl == nullptr) {
        return errno;
    }
    const ssize_t size = ::acl_size(owned.acl);
    if (size < 0) {
        return errno;
    }
    bytes.resize(static_cast<std::size_t>(size));
    // libacl reports success as 0 here, not as the count its manual page gives.
    return ::acl_copy_ext(bytes.data(), owned.acl, size) >= 0 ? 0 : errno;
}

// Sets `acl`, made just before by libacl (nothing when that failed), and frees it.
int SetAcl(FileHandle handle, acl_t acl) {
    const AclHolder owned{acl};
    if (owned.acl == nullptr) {
        return errno;
    }
    return ::acl_set_fd(handle, owned.acl) == 0 ? 0 : errno;
}

bool FileStatus(FileHandle handle, struct stat& status) {
    return ::fstat(handle, &status) == 0;
}

bool HasOwnerAndMode(FileHandle handle, const FileEntry& from) {
    struct stat status = {};
    return FileStatus(handle, status) && status.st_uid == from.owner &&
           status.st_gid == from.group && (status.st_mode & 07777) == (from.mode & 07777);
}

bool CarriesAcl(const FileMetadata* acl) {
    return acl != nullptr && !acl->accessAcl.empty();
}

// A file system served by another machine or process (sshfs, NFS, SMB) may give a new
// file an ACL from its folder's default ACL that it never shows here, nor a sign of it. There the
// group bits of the mode stand for that ACL's mask: raising them could open the file to the users
// the hidden ACL names, so they are never raised above what the new file was created with. Local
// file systems without ACLs have none to hide.
bool MayHideAcl(FileHandle handle) {
    namespace type = filesystem_type;
    constexpr unsigned long Served[] = {type::Fuse, type::Nfs,   type::Smb, type::Smb2,
                                        type::Cifs, type::NineP, type::Ceph};
    if (std::find(std::begin(Served), std::end(Served), type::Of(handle)) == std::end(Served)) {
        return false;
    }
    // FUSE answers "no ACL" for every file of a daemon that keeps none of its own.
    return HasExtendedAcl(handle) != 1;
}

// The mode the new file takes: the entry's, with the group bits held to what the file has
// where an ACL may hide behind them.
mode_t TargetMode(FileHandle handle, const struct stat& status, const FileEntry& from) {
    const mode_t wanted = from.mode & 07777;
    if (!MayHideAcl(handle)) {
        return wanted;
    }
    return (wanted & ~mode_t{070}) | (wanted & status.st_mode & 070);
}

} // namespace

OwnerRights ReadOwnerRights() {
    OwnerRights rights;
    rights.mayGiveAway = HasCapabilities({CAP_CHOWN, CAP_FOWNER});
    rights.user = ::geteuid();
    // Only asked where it decides.
    if (!rights.mayGiveAway) {
        rights.groups = OwnGroups();
    }
    return rights;
}

bool MayKeepOwnerAndGroup(const FileEntry& entry, const OwnerRights& rights) {
    if (rights.mayGiveAway) {
        return true;
    }
    return entry.owner == rights.user && std::find(rights.groups.begin(), rights.groups.end(),
                                                   entry.group) != rights.groups.end();
}

namespace {

std::vector<ExtendedAttribute> UserAttributes(const FileMetadata& metadata) {
    std::vector<ExtendedAttribute> user;
    for (const ExtendedAttribute& attribute : metadata.attributes) {
        if (NamespaceOf(attribute.name) == Namespace::User) {
            user.push_back(attribute);
        }
    }
    std::sort(user.begin(), user.end(),
              [](const auto& one, const auto& other) { return one.name < other.name; });
    return user;
}

} // namespace

bool SameAclAndUserAttributes(const FileMetadata& one, const FileMetadata& other) {
    const auto same = [](const ExtendedAttribute& a, const ExtendedAttribute& b) {
        return a.name == b.name && a.value == b.value;
    };
    const std::vector<ExtendedAttribute> ours = UserAttributes(one);
    const std::vector<ExtendedAttribute> theirs = UserAttributes(other);
    return one.accessAcl == other.accessAcl &&
           std::equal(ours.begin(), ours.end(), theirs.begin(), theirs.end(), same);
}

// A fault of the seam stands for the kernel's answer: where that only means "not kept
// here", each call goes on as after the kernel's.
FileResult ReadMetadata(FileHandle handle, FileMetadata& metadata) {
    constexpr FileCall call = FileCall::ReadMetadata;
    metadata = {};
    if (const int fault = SeamFault(call, handle)) {
        return Unsupported(fault) ? FileResult::Done(call) : FileResult::Failed(call, fault);
    }
    // The list names the access ACL where the file has one: most files carry nothing, and
    // one call tells. Where the list is not offered the ACL is asked for all the same.
    std::string names;
    int error = ListAttributes(handle, names);
    if (error != 0 && !Unsupported(error)) {
        return FileResult::Failed(call, error);
    }
    const bool listed = error == 0;
    if (!listed) {
        names.clear();
    }
    error = !listed || Lists(names, AccessAclName) ? ReadAccessAcl(handle, metadata.accessAcl) : 0;
    if (error == 0) {
        error = ReadAttributes(handle, names, metadata.attributes);
    }
    return error == 0 ? FileResult::Done(call) : FileResult::Failed(call, error);
}

FileResult MakePrivate(FileHandle handle) {
    constexpr FileCall call = FileCall::MakePrivate;
    if (const int fault = SeamFault(call, handle)) {
        return Unsupported(fault) ? FileResult::Done(call) : FileResult::Failed(call, fault);
    }
    const int extended = HasExtendedAcl(handle);
    if (extended < 0) {
        // No ACLs, so nothing inherited.
        return Unsupported(errno) ? FileResult::Done(call) : FileResult::Failed(call, errno);
    }
    if (extended == 0) {
        return FileResult::Done(call);
    }
    const int error = SetAcl(handle, ::acl_from_mode(0600));
    return error == 0 ? FileResult::Done(call) : FileResult::Failed(call, error);
}

FileResult CopyOwnerAndMode(FileHandle handle, const FileEntry& from, const FileMetadata* acl) {
    constexpr FileCall call = FileCall::CopyOwnerAndMode;
    // Where the file system keeps no owners or modes, the file is accepted only when it
    // has the selected file's already: access is never wider than the selected file gave.
    if (const int fault = SeamFault(call, handle)) {
        return KeepsNoOwners(fault) && !CarriesAcl(acl) && HasOwnerAndMode(handle, from)
                   ? FileResult::Done(call)
                   : FileResult::Failed(call, fault);
    }
    // Owner first, while the file is still private: a change of owner clears the
    // set-user-id and set-group-id bits, which the mode puts back. The ACL comes before
    // the mode, whose group bits would otherwise open the file to its group while they
    // stand for the ACL's mask.
    struct stat status = {};
    if (!FileStatus(handle, status)) {
        return FileResult::Failed(call, errno);
    }
    if (status.st_uid != from.owner || status.st_gid != from.group) {
        if (::fchown(handle, from.owner, from.group) != 0 || !FileStatus(handle, status)) {
            return FileResult::Failed(call, errno);
        }
    }
    if (CarriesAcl(acl)) {
        if (const int error = SetAcl(handle, ::acl_copy_int(acl->accessAcl.data()))) {
            return FileResult::Failed(call, error);
        }
        if (!FileStatus(handle, status)) {
            return FileResult::Failed(call, errno);
        }
    }
    const mode_t mode = TargetMode(handle, status, from);
    if ((status.st_mode & 07777) != mode) {
        if (::fchmod(handle, mode) != 0 || !FileStatus(handle, status)) {
            return FileResult::Failed(call, errno);
        }
    }
    // A change reported done and not made: the bits must never land on another owner.
    if (status.st_uid != from.owner || status.st_gid != from.group ||
        (status.st_mode & 07777) != mode) {
        return FileResult::Failed(call, EPERM);
    }
    return FileResult::Done(call);
}

FileResult CopyAttributes(FileHandle handle, const FileMetadata& from) {
    constexpr FileCall call = FileCall::CopyAttributes;
    if (const int fault = SeamFault(call, handle)) {
        // Turned down as the privileged attributes may be: fine where there are only those.
        const bool leftOut = MayLeaveOut(Namespace::Privileged, fault) &&
                             std::all_of(from.attributes.begin(), from.attributes.end(),
                                         [fault](const ExtendedAttribute& attribute) {
                                             return MayLeaveOut(NamespaceOf(attribute.name), fault);
                                         });
        return leftOut ? FileResult::Done(call) : FileResult::Failed(call, fault);
    }
    for (const ExtendedAttribute& attribute : from.attributes) {
        if (::fsetxattr(handle, attribute.name.c_str(), attribute.value.data(),
                        attribute.value.size(), 0) != 0) {
            const int error = errno;
            if (!MayLeaveOut(NamespaceOf(attribute.name), error)) {
                return FileResult::Failed(call, error);
            }
        }
    }
    return FileResult::Done(call);
}

} // namespace corvane
