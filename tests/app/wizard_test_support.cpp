/*
 * Starts each page test from a known program state and builds the scripts that walk the user from
 * the main menu. A test queues such a script and any file choices it needs, RunWizard drives the
 * page loop against them, and ExpectCleanScript then checks that everything was used. The run
 * scripts extend the choice scripts, so they too must begin at the main menu.
 */
#include "tests/app/wizard_test_support.h"

#include "app/file_choice_pages.h"
#include "app/main_menu_page.h"
#include "app/page_loop.h"
#include "app/page_templates.h"
#include "app/run_pages.h"
#include "app/run_slots.h"
#include "app/wizard_slots.h"
#include "key/cipher_key.h"

#include <cstdint>

namespace corvane::test {

std::vector<int> ShownIds(const ScriptedBackend& backend) {
    std::vector<int> ids;
    for (const auto& page : backend.Pages()) {
        ids.push_back(page.templateId);
    }
    return ids;
}

WizardTest::WizardTest() : savedDirectory_(std::filesystem::current_path()) {
    ResetWizardSlots();
    ResetRunSlots();
    KeySlot = 0;
    std::filesystem::current_path(start.Path());
}

WizardTest::~WizardTest() {
    // This body runs before the members are destroyed, so the process has left the start folder by
    // the time that folder's object goes. The error code keeps a failed change from throwing out
    // of the destructor.
    std::error_code ignored;
    std::filesystem::current_path(savedDirectory_, ignored);
}

int WizardTest::RunWizard() {
    return PageLoop(ProgramModule());
}

std::string WizardTest::Notes() const {
    std::string text;
    for (const auto& note : backend.Notes()) {
        text += std::to_string(note.templateId) + "/" + std::to_string(note.controlId) + ": " +
                note.what + "\n";
    }
    return text;
}

void WizardTest::ExpectCleanScript() const {
    EXPECT_TRUE(backend.Notes().empty()) << Notes();
    EXPECT_EQ(backend.StepsLeft(), 0u);
    EXPECT_EQ(backend.AnswersLeft(), 0u);
    EXPECT_EQ(backend.OpenFileResultsLeft(), 0u);
}

Steps ToKeyPage() {
    return {Press(ProduceKeyChoice), Press(MainMenuNextStep)};
}

Steps ToEncryptChoice() {
    return {Press(EncryptFilesChoice), Press(MainMenuNextStep)};
}

Steps ToDecryptChoice() {
    return {Press(DecryptFilesChoice), Press(MainMenuNextStep)};
}

Steps ToEncryptRun() {
    return Join({ToEncryptChoice(),
                 {Press(EncryptChoiceTraits.choose), Press(EncryptChoiceTraits.nextStep)}});
}

Steps ToDecryptRun() {
    return Join({ToDecryptChoice(),
                 {Press(DecryptChoiceTraits.choose), Press(DecryptChoiceTraits.nextStep)}});
}

// Takes the parts by value so that their steps can be moved out; order is kept within and across
// parts.
Steps Join(std::vector<Steps> parts) {
    Steps all;
    for (auto& part : parts) {
        for (auto& step : part) {
            all.push_back(std::move(step));
        }
    }
    return all;
}

} // namespace corvane::test
