// The key production page when the kernel's random source fails. This executable
// defines DrawRandomWord itself, so the linker takes it in place of the kernel source's.
#include "app/key_production_page.h"
#include "app/page_templates.h"
#include "app/wizard_slots.h"
#include "files/random_source.h"
#include "key/cipher_key.h"
#include "tests/app/wizard_test_support.h"

#include <algorithm>

namespace corvane {

namespace {
int Draws = 0;
} // namespace

bool DrawRandomWord(std::uint32_t&) {
    ++Draws;
    return false;
}

namespace test {
namespace {

class KeyPageWithoutRandom : public WizardTest {};

TEST_F(KeyPageWithoutRandom, ProduceSaysSoAndShowsNoKeyAndThePageStaysAsItWas) {
    Draws = 0;
    KeySlot = 0;
    const auto noKey = Look([](const ScriptedPage& page) {
        EXPECT_FALSE(page.Enabled(KeyPageFirstScreen));
        EXPECT_TRUE(page.Enabled(KeyPageProduce));
        EXPECT_EQ(page.Text(KeyPageText), "");
        EXPECT_EQ(KeySlot, 0u);
    });
    backend.QueueAnswers({AnswerOk, AnswerOk});
    // A second try meets the same refusal; Cancel still ends the program.
    backend.Queue(Join({ToKeyPage(),
                        {Press(KeyPageProduce), noKey, Press(KeyPageProduce), noKey,
                         Press(KeyPageFirstScreen), Press(CommandCancel)}}));
    EXPECT_EQ(RunWizard(), 0);
    EXPECT_EQ(Draws, 2);
    ASSERT_EQ(backend.MessageBoxes().size(), 2u);
    for (const ShownMessageBox& shown : backend.MessageBoxes()) {
        EXPECT_EQ(shown.ownerTemplateId, KeyProductionPageId);
        EXPECT_EQ(shown.caption, "Error!");
        EXPECT_EQ(shown.style, MessageOk);
        EXPECT_EQ(shown.text, "No key was made: the system's random source cannot be read.");
    }
    // The wait cursor is gone before the message shows; no key text was ever set.
    const std::vector<std::string> once = {"press 1009", "cursor wait", "cursor arrow",
                                           "message Error! No key was made: the system's random "
                                           "source cannot be read."};
    const auto& trace = backend.Trace();
    const auto produce = std::find(trace.begin(), trace.end(), "press 1009");
    ASSERT_GE(trace.end() - produce, 4);
    EXPECT_EQ(std::vector<std::string>(produce, produce + 4), once);
    EXPECT_EQ(std::count_if(trace.begin(), trace.end(),
                            [](const std::string& entry) { return entry.rfind("text ", 0) == 0; }),
              0);
    // Nor was a key said.
    EXPECT_TRUE(backend.Announcements().empty());
    // First Screen stayed disabled, so pressing it was refused.
    ASSERT_EQ(backend.Notes().size(), 1u) << Notes();
    EXPECT_EQ(backend.Notes()[0].controlId, KeyPageFirstScreen);
}

} // namespace
} // namespace test
} // namespace corvane
