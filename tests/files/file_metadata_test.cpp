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

} // namespace
} // namespace corvane
