// What the page tests share beyond the file helpers: a fixture that puts every
// program-wide slot, the current directory and the file fault seam back as the program
// starts, the pages a script was shown, and the scripts that walk the user to each page.
#pragma once

#include "files/file_fault_seam.h"
#include "tests/support/scripted_dialogs.h"
#include "tests/support/test_files.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

namespace corvane::test {

using Steps = std::vector<ScriptStep>;

// The templates of the pages shown, in order.
std::vector<int> ShownIds(const ScriptedBackend& backend);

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
