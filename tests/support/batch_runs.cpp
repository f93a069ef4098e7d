#include "tests/support/batch_runs.h"

#include "files/file_services.h"
#include "files/file_system_facts.h"
#include "transform/batch_run.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <iterator>

namespace corvane::test {

namespace {

// The runs of these suites rewrite several files at once whatever the machine's number of
// processors; a test that needs another number sets it.
class SeveralFilesAtOnce : public ::testing::Environment {
    void SetUp() override { RunWorkers = 4; }
};

[[maybe_unused]] ::testing::Environment* const Registered =
    ::testing::AddGlobalTestEnvironment(new SeveralFilesAtOnce);

} // namespace

bool OneFlushCovers(const std::string& folder) {
    const FolderHandle handle = OpenFolder(folder.c_str());
    const bool covers = OneFlushCoversFileSystem(handle);
    CloseFolder(handle);
    return covers;
}

bool FileSystemFlushServesGroups(const std::string& folder) {
    const FolderHandle handle = OpenFolder(folder.c_str());
    const bool serves = OneFlushCoversFileSystem(handle) || SecondFlushCoversFileSystem(handle);
    CloseFolder(handle);
    return serves;
}

std::string RunBatch(RunDirection direction, const std::string& folder,
                     const std::vector<std::string>& names, CipherKey key,
                     const std::string& logPath, std::optional<LogFailure>* failure) {
    static char selection[FileSelectionSize];
    std::string layout;
    if (names.size() == 1) {
        layout = folder + "/" + names.front();
        layout += '\0';
        NameOffset = static_cast<std::uint16_t>(folder.size() + 1);
    } else {
        layout = folder;
        layout += '\0';
        NameOffset = static_cast<std::uint16_t>(layout.size());
        for (const auto& name : names) {
            layout += name;
            layout += '\0';
        }
    }
    layout += '\0';
    EXPECT_LE(layout.size(), FileSelectionSize);
    std::fill(std::begin(selection), std::end(selection), '\0');
    layout.copy(selection, std::min(layout.size(), FileSelectionSize));

    RunLog = OpenFile(logPath.c_str(), FileAccess::Write, FileDisposition::CreateAlways);
    EXPECT_NE(RunLog, InvalidFileHandle) << logPath;
    // As a choice would: the folder is held from before the run to after it.
    EXPECT_TRUE(PinSelectionFolder(folder.c_str())) << folder;
    const std::optional<LogFailure> stopped =
        ProcessSelection(TakeRunInputs(direction, key, folder.c_str(), selection));
    if (failure != nullptr) {
        *failure = stopped;
    }
    DropSelectionFolder();
    EXPECT_EQ(RunLog, InvalidFileHandle) << "the run closes its log";
    const auto log = ReadBytes(logPath);
    return log ? std::string(log->begin(), log->end()) : std::string();
}

} // namespace corvane::test
