// Which file system holds a file, as statfs names it: the services decide by it what a
// flush covers, whether names can truly be swapped and what a file's ACL may hide.
#pragma once

#include <sys/statfs.h>

namespace corvane::filesystem_type {

constexpr unsigned long Ext4 = 0xEF53; // ext2 and ext3 too, through the ext4 driver
constexpr unsigned long Xfs = 0x58465342;
constexpr unsigned long Btrfs = 0x9123683E;
constexpr unsigned long Fat = 0x4d44; // vfat, msdos
constexpr unsigned long Exfat = 0x2011BAB0;
constexpr unsigned long Fuse = 0x65735546;
constexpr unsigned long Nfs = 0x6969;
constexpr unsigned long Smb = 0x517B;
constexpr unsigned long Smb2 = 0xFE534D42;
constexpr unsigned long Cifs = 0xFF534D42;
constexpr unsigned long NineP = 0x01021997;
constexpr unsigned long Ceph = 0x00C36400;

// The type of the file system that holds the open file or folder; 0 where it cannot be told.
inline unsigned long Of(int descriptor) {
    struct statfs system = {};
    return ::fstatfs(descriptor, &system) == 0 ? static_cast<unsigned long>(system.f_type) : 0;
}

} // namespace corvane::filesystem_type
