/*
 * Test batches run against real files: a scratch folder holds the inputs, the run rewrites them,
 * and its log is read back as text. Expected bytes and lines are computed here without the
 * production transform or line builder, so an error there cannot hide in both. RunBatch works
 * through program-wide slots and one static buffer, so calls must not overlap.
 */
#include "tests/transform/transform_test_support.h"

#include "platform/file_services.h"
#include "transform/batch_run.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <sys/stat.h>

namespace corvane::test {

ScratchFolder::ScratchFolder() {
    // A writable array, because mkdtemp replaces the X's in place.
    char pattern[] = "/tmp/corvane-transform-XXXXXX";
    const char* made = ::mkdtemp(pattern);
    if (made == nullptr) {
        ADD_FAILURE() << "no scratch folder";
        return;
    }
    path = made;
}

ScratchFolder::~ScratchFolder() {
    // The path stays empty when creation failed, leaving nothing to remove.
    if (!path.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
}

void WriteBytes(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(out.good()) << path;
}

std::optional<Bytes> ReadBytes(const std::string& path) {
    // lstat does not follow links, so a symbolic link gives nothing, while an empty regular file
    // gives an empty list.
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) {
        return std::nullopt;
    }
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

Bytes Pattern(std::size_t size, unsigned seed) {
    Bytes bytes(size);
    unsigned state = seed * 2654435761u + 1;
    for (auto& byte : bytes) {
        state = state * 1103515245u + 12345u;
        // The low bits of such a generator repeat after short periods, so a higher byte is taken.
        byte = static_cast<unsigned char>(state >> 16);
    }
    return bytes;
}

Bytes Transformed(const Bytes& plain, CipherKey key) {
    Bytes result = plain;
    // 9 bytes grow to 16, 8 stay 8, and 0 stay 0.
    result.resize((plain.size() + 7) / 8 * 8, 0);
    for (std::size_t j = 0; j < result.size(); ++j) {
        // With key 0x11223344, byte 0 shifts by 24 and meets 0x11; byte 5 shifts by 16 and meets
        // 0x22.
        const auto keyByte = static_cast<unsigned char>(key >> (24 - 8 * (j % 4)));
        result[j] = static_cast<unsigned char>(result[j] ^ keyByte);
    }
    return result;
}

std::string RunBatch(RunDirection direction, const std::string& folder,
                     const std::vector<std::string>& names, CipherKey key,
                     const std::string& logPath) {
    static char selection[FileSelectionSize];
    std::string layout;
    if (names.size() == 1) {
        layout = folder + "/" + names.front();
        layout += '\0';
        // The offset skips the folder and its slash: for "/tmp/a" the name starts at 7.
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
    // A second null after the last name ends the list.
    layout += '\0';
    EXPECT_LE(layout.size(), FileSelectionSize);
    // The buffer outlives each call, so names of an earlier, longer selection must be cleared.
    std::fill(std::begin(selection), std::end(selection), '\0');
    layout.copy(selection, std::min(layout.size(), FileSelectionSize));

    RunLog = OpenFile(logPath.c_str(), FileAccess::Write, FileDisposition::CreateAlways);
    EXPECT_NE(RunLog, InvalidFileHandle) << logPath;
    // The run also reads SelectionFolder, RunWorkers and RunGroupFiles, which keep whatever the
    // caller set.
    KeySlot = key;
    ProcessSelection(direction, folder.c_str(), selection);
    EXPECT_EQ(RunLog, InvalidFileHandle) << "the run closes its log";
    EXPECT_EQ(KeySlot, key) << "the run never changes the key";
    KeySlot = 0;
    const auto log = ReadBytes(logPath);
    return log ? std::string(log->begin(), log->end()) : std::string();
}

std::string ExpectedLine(const std::string& fullPath, const std::string& status) {
    std::string line = fullPath;
    // A path of 150 characters gets 10 spaces; one of 160 or more gets none and is not cut.
    while (line.size() < 160) {
        line += ' ';
    }
    return line + status + "\r\n";
}

} // namespace corvane::test
