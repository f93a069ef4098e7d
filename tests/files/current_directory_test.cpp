#include "files/file_services.h"
#include "tests/files/current_directory_guard.h"
#include "tests/support/test_files.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <sys/stat.h>

namespace corvane {
namespace {

using test::ScratchFolder;
using test::WriteText;

// Makes nested directories under `base` whose full path is exactly `length` bytes.
std::string MakeDirectoryOfLength(const std::string& base, std::size_t length) {
    std::string path = base;
    while (path.size() < length) {
        const std::size_t remaining = length - path.size();
        // A component and its slash take at least two bytes; never leave just one.
        const std::size_t name = remaining <= 101 ? remaining - 1 : 50;
        path += '/' + std::string(name, 'd');
        if (::mkdir(path.c_str(), 0755) != 0) {
            throw std::runtime_error("mkdir failed: " + path);
        }
    }
    return path;
}

TEST(CurrentDirectoryTest, SetThenReadAndRelativeNamesResolveThere) {
    const CurrentDirectoryGuard guard;
    const ScratchFolder folder;
    const std::string path = folder.Path();

    ASSERT_TRUE(SetCurrentDirectory(path.c_str()));
    char slot[DirectorySlotSize];
    ASSERT_TRUE(GetCurrentDirectory(slot));
    EXPECT_EQ(std::string(slot), path);

    WriteText("relative.log", "x");
    EXPECT_TRUE(std::filesystem::exists(folder / "relative.log"));

    // A refused change leaves the current directory where it was.
    WriteText(folder / "plain", "");
    for (const std::string& bad : {folder / "missing", folder / "plain", std::string()}) {
        EXPECT_FALSE(SetCurrentDirectory(bad.c_str())) << bad;
        ASSERT_TRUE(GetCurrentDirectory(slot));
        EXPECT_EQ(std::string(slot), path) << bad;
    }
}

TEST(CurrentDirectoryTest, FitsUpTo260BytesAndNeverTruncates) {
    const CurrentDirectoryGuard guard;
    const ScratchFolder folder;
    ASSERT_LT(folder.Path().size() + 2, 259u) << "temporary directory too deep";
    struct Case {
        std::size_t length;
        bool fits;
    };
    for (const Case c : {Case{259, true}, Case{260, true}, Case{261, false}, Case{600, false}}) {
        const ScratchFolder base;
        const std::string deep = MakeDirectoryOfLength(base.Path(), c.length);
        ASSERT_EQ(deep.size(), c.length);
        ASSERT_TRUE(SetCurrentDirectory(deep.c_str())) << c.length;

        char slot[DirectorySlotSize];
        std::memset(slot, 'x', sizeof slot);
        EXPECT_EQ(static_cast<bool>(GetCurrentDirectory(slot)), c.fits) << c.length;
        EXPECT_EQ(std::string(slot), c.fits ? deep : std::string()) << c.length;

        // Leave before the folder goes.
        ASSERT_TRUE(SetCurrentDirectory(folder.Path().c_str()));
    }
}

} // namespace
} // namespace corvane
