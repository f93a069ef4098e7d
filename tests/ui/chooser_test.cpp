// What the choosers share below the toolkit: the URIs a file manager drops, the files a
// choice refuses, and the places beside the open-file dialog's list.
#include "tests/files/current_directory_guard.h"
#include "tests/support/test_files.h"
#include "ui/chooser_places.h"
#include "ui/dialog_services.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace corvane {
namespace {

TEST(DroppedUri, NamesALocalFileOrNothing) {
    const struct {
        const char* uri;
        std::string path; // empty: no local file
    } cases[] = {
        {"file:///home/ann/a.txt", "/home/ann/a.txt"},
        {"file://localhost/home/ann/a.txt", "/home/ann/a.txt"},
        {"FILE://LocalHost/x", "/x"},
        {"file:/home/ann/a.txt", "/home/ann/a.txt"},
        {"file:///a%20b%25/caf%C3%A9", "/a b%/caf\xC3\xA9"},
        {"file:///a%3fb?query#fragment", "/a?b"},
        {"file:///", "/"},
        {"http://example.org/a.txt", ""},
        {"sftp://host/home/ann/a.txt", ""},
        {"file://otherhost/home/ann/a.txt", ""},
        {"file:relative/a.txt", ""},
        {"file://", ""},
        {"a.txt", ""},
        {"file:///a%00b", ""}, // would name "/a"
        {"file:///a%zzb", ""},
        {"file:///a%4", ""},
    };
    for (const auto& test : cases) {
        EXPECT_EQ(LocalPathOfUri(test.uri), test.path) << test.uri;
    }
}

// A choice in the root lays its paths out with one separator, and the root becomes current.
TEST(TakeChoice, InTheRootGivesPathsWithOneSeparator) {
    const CurrentDirectoryGuard guard;
    const struct {
        std::vector<std::string> paths;
        std::string layout;
        std::uint16_t nameOffset;
    } cases[] = {
        {{"/corvane-absent-1"}, std::string("/corvane-absent-1\0\0", 19), 1},
        {{"/corvane-absent-1", "/corvane-absent-2"},
         std::string("/\0corvane-absent-1\0corvane-absent-2\0\0", 37),
         2},
    };
    for (const auto& test : cases) {
        char file[64] = {};
        OpenFileRequest request;
        request.file = file;
        request.fileCapacity = sizeof file;
        std::string refusal;
        ASSERT_TRUE(TakeChoice(request, test.paths, refusal)) << refusal;
        EXPECT_EQ(std::string(file, test.layout.size()), test.layout);
        EXPECT_EQ(request.nameOffset, test.nameOffset);
        EXPECT_EQ(std::filesystem::current_path(), std::filesystem::path("/"));
    }
}

// A file is read-only by its own mode, whoever chooses it: run as root (as CI runs),
// access() would let every one of these be written.
TEST(ChoiceRefusal, RefusesAFileItsOwnerMayNotWrite) {
    const test::ScratchFolder folder;
    test::WriteText(folder / "writable", "");
    const struct {
        const char* name;
        mode_t mode;
        bool throughLink; // chosen by a symbolic link to it, as a dialog follows one
        bool refused;
    } cases[] = {
        {"read-only", 0444, false, true},
        {"owner reads only", 0400, false, true},
        {"group writes, owner not", 0464, false, true},
        {"link to read-only", 0444, true, true},
        {"owner writes only", 0200, false, false},
        {"owner writes", 0644, false, false},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        const std::string file = folder / (std::string(test.name) + ".target");
        test::WriteText(file, "");
        ASSERT_EQ(::chmod(file.c_str(), test.mode), 0);
        const std::string chosen = folder / test.name;
        if (test.throughLink) {
            ASSERT_EQ(::symlink(file.c_str(), chosen.c_str()), 0);
        } else {
            std::filesystem::rename(file, chosen);
        }
        const OpenFileRequest request;
        EXPECT_EQ(ChoiceRefusal(request, {folder / "writable", chosen}),
                  test.refused ? std::string(test.name) +
                                     "\nThis file is read-only, so it cannot be rewritten.\n"
                                     "Choose files you may change."
                               : "");
    }
}

// A folder's mode guards its names, which a run leaves as it found them, and root may
// make the temporary files in it: unlike a file, a folder is refused only where the user
// may not write it.
TEST(ChoiceRefusal, TakesAFolderItsOwnerMayNotWriteWhereRootMay) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "writing where the owner may not takes root";
    }
    const test::ScratchFolder scratch;
    const std::string folder = scratch / "kept";
    std::filesystem::create_directory(folder);
    test::WriteText(folder + "/file", "");
    ASSERT_EQ(::chmod(folder.c_str(), 0555), 0);
    const OpenFileRequest request;
    EXPECT_EQ(ChoiceRefusal(request, {folder + "/file"}), "");
}

TEST(ChooserPlaces, HomeItsFoldersWhereTheyAreTheUsersVolumesAndTheRoot) {
    test::ScratchFolder scratch;
    const std::string home = scratch / "home";
    const std::string desktop = home + "/Schreibtisch";
    const std::string documents = home + "/Dokumente";
    std::filesystem::create_directories(home);
    const std::vector<std::string> mounts = {
        "/",
        "/run/media/ann/DISK",
        "/media/ann/STICK",
        "/media/ann",             // the folder itself, not a volume in it
        "/media/ann/STICK/inner", // inside a volume
        "/media/bob/OTHER",       // another user's
        "/media/annex/NOT",
        "/mnt/data",
        "/media/ann/STICK", // mounted twice over
    };
    const std::vector<std::string> volumes = {"/media/ann/STICK", "/run/media/ann/DISK"};

    // Neither Desktop nor Documents made yet.
    std::vector<std::string> expected = {home};
    expected.insert(expected.end(), volumes.begin(), volumes.end());
    expected.push_back("/");
    EXPECT_EQ(ChooserPlaces(home, {desktop, documents}, mounts, "ann"), expected);

    std::filesystem::create_directories(desktop);
    std::filesystem::create_directories(documents);
    expected = {home, desktop, documents};
    expected.insert(expected.end(), volumes.begin(), volumes.end());
    expected.push_back("/");
    EXPECT_EQ(ChooserPlaces(home, {desktop, documents}, mounts, "ann"), expected);

    // A Desktop that is home itself; no user known, no volumes; a home that is gone.
    EXPECT_EQ(ChooserPlaces(home, {home, documents}, mounts, ""),
              (std::vector<std::string>{home, documents, "/"}));
    EXPECT_EQ(ChooserPlaces(scratch / "gone", {}, {}, "ann"), (std::vector<std::string>{"/"}));
}

} // namespace
} // namespace corvane
