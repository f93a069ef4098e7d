// The daemon of a FUSE mount, as /proc/self/mountinfo names it for the folder's device.
#include "files/file_system_facts.h"

#include <gtest/gtest.h>
#include <string>

namespace corvane {
namespace {

// Lines as the kernel writes them: optional fields before the "-", blanks in names as
// \040, a block device's FUSE mount typed "fuseblk" with no daemon named.
constexpr const char* MountInfo =
    "22 1 259:2 / / rw,relatime shared:1 - ext4 /dev/nvme0n1p2 rw\n"
    "99 79 0:46 / /media/stick rw,nosuid,nodev,relatime - fuse.fusefat fusefat rw,user_id=0\n"
    "100 79 7:5 / /media/card rw,nosuid shared:40 master:2 - fuseblk /dev/loop5 rw,blksize=4096\n"
    "101 79 0:47 / /media/my\\040server rw shared:41 - fuse.sshfs me@host: rw,user_id=0\n"
    "102 79 0:48 / /media/odd rw shared:42\n";

TEST(FuseDaemonInMountInfo, NamesTheDaemonOfTheMountOfTheDevice) {
    struct Case {
        unsigned major;
        unsigned minor;
        const char* daemon;
    };
    const Case cases[] = {
        {0, 46, "fusefat"}, // a FUSE mount: the type after "fuse."
        {0, 47, "sshfs"},   // a blank in the mount point, written as \040
        {7, 5, ""},         // a block device's FUSE mount names no daemon
        {259, 2, ""},       // no FUSE mount
        {0, 4, ""},         // the start of 0:46 is no match
        {0, 48, ""},        // a line cut short before its type
        {0, 99, ""},        // no mount of the device
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.major) + ":" + std::to_string(c.minor));
        EXPECT_EQ(FuseDaemonInMountInfo(MountInfo, c.major, c.minor), c.daemon);
    }
}

} // namespace
} // namespace corvane
