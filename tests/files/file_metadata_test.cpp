// The ACL and attribute calls answered through the seam as a file system that keeps none
// answers them: "not kept here" is no failure where nothing is lost by it, and a real
// error always is one.
#include "files/file_fault_seam.h"
#include "files/file_metadata.h"
#include "tests/support/test_files.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <string>
#include <unistd.h>

namespace corvane {
namespace {

using test::ScratchFolder;
using test::WriteText;

FileMetadata WithAttribute(const std::string& name) {
    FileMetadata metadata;
    metadata.attributes.push_back({name, "value"});
    return metadata;
}

FileMetadata WithAcl() {
    FileMetadata metadata;
    metadata.accessAcl = {1, 2, 3}; // never read: the call is refused before it
    return metadata;
}

TEST(FileMetadata, WhatAFileSystemDoesNotKeepFailsOnlyWhereSomethingWouldBeLost) {
    struct Case {
        const char* what;
        FileCall call;
        std::function<FileResult(FileHandle)> run;
        bool acceptedWhenNotKept; // ENOTSUP, and the same for EPERM where it says so
    };
    FileEntry same; // filled in below with the file's own owner, group and mode
    const Case cases[] = {
        {"reading ACL and attributes", FileCall::ReadMetadata,
         [](FileHandle handle) {
             FileMetadata metadata;
             const FileResult read = ReadMetadata(handle, metadata);
             EXPECT_TRUE(metadata.attributes.empty());
             return read;
         },
         true},
        {"stripping an inherited ACL", FileCall::MakePrivate,
         [](FileHandle handle) { return MakePrivate(handle); }, true},
        {"owner and mode already the same, no ACL", FileCall::CopyOwnerAndMode,
         [&same](FileHandle handle) { return CopyOwnerAndMode(handle, same); }, true},
        {"owner and mode already the same, an ACL to carry", FileCall::CopyOwnerAndMode,
         [&same](FileHandle handle) {
             const FileMetadata acl = WithAcl();
             return CopyOwnerAndMode(handle, same, &acl);
         },
         false},
        {"a trusted attribute", FileCall::CopyAttributes,
         [](FileHandle handle) { return CopyAttributes(handle, WithAttribute("trusted.x")); },
         true},
        {"a user attribute", FileCall::CopyAttributes,
         [](FileHandle handle) { return CopyAttributes(handle, WithAttribute("user.x")); }, false},
    };
    for (const Case& c : cases) {
        for (const int error : {ENOTSUP, EIO}) {
            SCOPED_TRACE(std::string(c.what) + ", " + strerrorname_np(error));
            const ScopedFileFaults faults;
            const ScratchFolder folder;
            WriteText(folder / "file", "");
            const FileHandle handle = OpenFile((folder / "file").c_str(), FileAccess::Write,
                                               FileDisposition::OpenExisting);
            ASSERT_NE(handle, InvalidFileHandle);
            ASSERT_TRUE(InspectFile(handle, same));
            ArmFileFault({c.call, 1, error, ""});
            const bool accepted = c.acceptedWhenNotKept && error != EIO;
            const FileResult result = c.run(handle);
            EXPECT_EQ(static_cast<bool>(result), accepted);
            if (!accepted) {
                EXPECT_EQ(result.error, error);
            }
            EXPECT_TRUE(CloseFile(handle));
        }
    }
}

// The rights a run reads once decide for each file: the capability to give files away
// keeps any owner, and without it only the process's own files in its own groups are kept.
TEST(FileMetadata, OwnerAndGroupAreKeptAsTheRightsReadForTheRunAllow) {
    const OwnerRights giver{.mayGiveAway = true, .user = 1000, .groups = {1000}};
    const OwnerRights member{.mayGiveAway = false, .user = 1000, .groups = {1000, 27}};
    const struct {
        const OwnerRights* rights;
        uid_t owner;
        gid_t group;
        bool kept;
    } cases[] = {
        {&giver, 0, 0, true},      {&giver, 2000, 2000, true}, {&member, 1000, 1000, true},
        {&member, 1000, 27, true}, {&member, 1000, 0, false},  {&member, 0, 1000, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.rights->mayGiveAway << " " << c.owner << ":" << c.group);
        FileEntry entry;
        entry.owner = c.owner;
        entry.group = c.group;
        EXPECT_EQ(MayKeepOwnerAndGroup(entry, *c.rights), c.kept);
    }
    // Read from the process as it is: root may give files away, and names its own user.
    const OwnerRights own = ReadOwnerRights();
    EXPECT_EQ(own.user, ::geteuid());
    if (::geteuid() == 0) {
        EXPECT_TRUE(own.mayGiveAway);
    } else {
        EXPECT_EQ(own.groups.front(), ::getegid());
    }
}

} // namespace
} // namespace corvane
