// What the page tests share: a fixture that puts every program-wide slot, the current
// directory and the file fault seam back as the program starts, scratch folders, and
// the scripts that walk the user to each page.
#pragma once

#include "platform/file_fault_seam.h"
#include "platform/scripted_dialogs.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace corvane::test {

using Steps = std::vector<ScriptStep>;

// A fresh folder under the temporary directory, known by its resolved path, removed
// with everything in it at the end.
class ScratchFolder {
public:
    ScratchFolder();
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::string& Path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

void WriteBytes(const std::string& path, const std::string& bytes);
// The file's bytes, or nothing when no regular file bears the name.
std::optional<std::string> ReadBytes(const std::string& path);
// Bytes that differ from position to position and from seed to seed.
std::string Pattern(std::size_t size, unsigned seed);
// What encrypting `plain` with `key` gives, by the byte rule: zero fill to a multiple of
// 8, then byte j XOR key byte j mod 4, key bytes counted from the most significant.
std::string Transformed(const std::string& plain, std::uint32_t key);
// A log line built by hand: the path, blanks to column 160, the status, CR LF.
std::string LogLine(const std::string& fullPath, const std::string& status);
// The names in a folder, sorted.
std::vector<std::string> Listing(const std::string& folder);

// Every test starts where the program starts: slots at their start values, the current
// directory a scratch folder of its own ("start"), nothing armed in the seam. The
// directory, the seam and the backend are put back when the test ends.
class WizardTest : public ::testing::Test {
protected:
    WizardTest();
    ~WizardTest() override;

    // Runs the page loop over the program's pages and returns its exit code.
    int RunWizard();
    // The notes of refused actions and dry waits, one line each, for failure messages.
    std::string Notes() const;
    // True when the script ran exactly as written: nothing refused, nothing left over.
    void ExpectCleanScript() const;

    ScriptedBackend backend;
    ScratchFolder start;
    ScratchFolder files;

private:
    std::filesystem::path savedDirectory_;
    ScopedFileFaults faults_;
};

// Steps from the main menu to each page; the file pages take a choice from the
// open-file queue, which the test fills.
Steps ToKeyPage();
Steps ToEncryptChoice();
Steps ToDecryptChoice();
Steps ToEncryptRun();
Steps ToDecryptRun();
Steps Join(std::vector<Steps> parts);

} // namespace corvane::test
