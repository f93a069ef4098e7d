// The page loop, the main menu, the About box and the key production page, driven
// through the real page loop as the user would.
#include "app/file_choice_pages.h"
#include "app/key_production_page.h"
#include "app/main_menu_page.h"
#include "app/page_loop.h"
#include "app/page_templates.h"
#include "app/run_pages.h"
#include "app/run_slots.h"
#include "app/wizard_slots.h"
#include "key/cipher_key.h"
#include "tests/app/wizard_test_support.h"

#include <algorithm>
#include <cstring>
#include <tuple>

namespace corvane::test {
namespace {

// Compared whole and in order with the window menu of each of the six pages. The About box is held
// against StandardWindowMenu() instead, since it keeps its menu untrimmed.
const std::vector<std::string> TrimmedMenu = {"Move", "Minimize", "", "Close"};

// One of the six pages: how to get there, and what it opens with.
struct PageCase {
    // Becomes the first half of the instantiated test's name, so it must be unique among the cases
    // and contain only characters the test framework accepts.
    const char* name;
    // A function and not ready steps, so that ReachPage gets a fresh sequence for each test that
    // takes the case.
    Steps (*path)();
    // Compared with every page a run shows, so the order counts and a missing or extra page fails.
    // The last entry also serves as the expected owner of the About boxes.
    std::vector<int> shown; // the pages on the way, this one last
    int focus;              // the control with the keyboard focus once it opens
    int about;
    // Set where the way leads through the file dialog, which then needs a file and a queued
    // answer. EnterOnCancel also reads it as the mark of a page whose default button is enabled
    // from the start.
    bool needsChoice;
};

// The main menu opens by itself, so reaching it takes nothing; the table still needs a function of
// the same signature.
Steps NoSteps() {
    return {};
}

// Crossed with the three enders, these six rows give 18 instances of each EveryPage test;
// EnterOnCancel takes the rows alone, for 6 more.
const PageCase Pages[] = {
    {"MainMenu", NoSteps, {MainMenuPageId}, MainMenuNextStep, MainMenuAbout, false},
    {"KeyProduction",
     ToKeyPage,
     {MainMenuPageId, KeyProductionPageId},
     CommandCancel,
     KeyPageAbout,
     false},
    {"EncryptChoice",
     ToEncryptChoice,
     {MainMenuPageId, EncryptChoicePageId},
     EncryptChoiceTraits.choose,
     EncryptChoiceTraits.about,
     false},
    {"EncryptRun",
     ToEncryptRun,
     {MainMenuPageId, EncryptChoicePageId, EncryptRunPageId},
     EncryptRunTraits.keyEdit,
     EncryptRunTraits.about,
     true},
    {"DecryptChoice",
     ToDecryptChoice,
     {MainMenuPageId, DecryptChoicePageId},
     DecryptChoiceTraits.choose,
     DecryptChoiceTraits.about,
     false},
    {"DecryptRun",
     ToDecryptRun,
     {MainMenuPageId, DecryptChoicePageId, DecryptRunPageId},
     DecryptRunTraits.keyEdit,
     DecryptRunTraits.about,
     true},
};

struct Ender {
    const char* name;
    // Escape and Close already fit this signature. Press needs its control, so it is wrapped in a
    // lambda without captures, which converts to a plain function pointer.
    ScriptStep (*step)();
};
const Ender Enders[] = {
    {"Cancel", [] { return Press(CommandCancel); }},
    {"Escape", Escape},
    {"Close", Close},
};

class PageTest : public WizardTest {
protected:
    // Only queues steps; nothing runs before RunWizard. A test calls this first and then queues
    // what should happen on the page, because steps are taken in the order they were queued.
    void ReachPage(const PageCase& page) {
        if (page.needsChoice) {
            WriteText(files / "a", "plain");
            backend.QueueOpenFile(Choice(files.Path(), {"a"}));
        }
        backend.Queue(page.path());
    }
};

class EveryPage : public PageTest,
                  public ::testing::WithParamInterface<std::tuple<PageCase, Ender>> {};

// The Look is queued behind the path, so it sees the page just as it opened, before any action
// there. The ender comes last, and the comparison of shown pages then proves that nothing opened
// after it.
TEST_P(EveryPage, OpensTrimmedWithTheFocusOnItsFirstControlAndEndsTheProgramOnCancel) {
    const auto& [page, ender] = GetParam();
    ReachPage(page);
    backend.Queue({Look([&](const ScriptedPage& open) {
                       EXPECT_EQ(open.Template().id, page.shown.back());
                       EXPECT_EQ(open.Menu(), TrimmedMenu);
                       EXPECT_EQ(open.FocusId(), page.focus);
                       EXPECT_EQ(open.Owner(), nullptr);
                   }),
                   ender.step()});
    EXPECT_EQ(RunWizard(), 0);
    EXPECT_EQ(WizardState, 0);
    EXPECT_EQ(ShownIds(backend), page.shown);
    for (const auto& shown : backend.Pages()) {
        EXPECT_EQ(shown.ownerTemplateId, 0);
    }
    ExpectCleanScript();
}

// What About must leave as it was: every control of the page and every slot.
struct Snapshot {
    // For each control its id, whether it is enabled, whether it is checked, and its text, in
    // template order.
    std::vector<std::tuple<int, bool, bool, std::string>> controls;
    std::int32_t state, checkedChoice;
    std::string startDirectory, selectionDirectory, fileSelection;
    std::uint16_t nameOffset;
    CipherKey key;
    // Compares member by member, so a slot added to the struct is compared without further work,
    // provided Take fills it too.
    bool operator==(const Snapshot&) const = default;
};

Snapshot Take(const ScriptedPage& page) {
    // The values are matched to the members by position, so their order must follow the struct's;
    // WizardState and CheckedChoice share a type, and swapping them would still compile.
    // FileSelection is copied at its full buffer size, so that a change behind a terminating zero
    // shows as well.
    Snapshot snapshot{{},
                      WizardState,
                      CheckedChoice,
                      StartDirectory,
                      SelectionDirectory,
                      std::string(FileSelection, sizeof FileSelection),
                      NameOffset,
                      KeySlot};
    for (const auto& control : page.Template().controls) {
        snapshot.controls.emplace_back(control.id, page.Enabled(control.id),
                                       page.Checked(control.id), page.Text(control.id));
    }
    return snapshot;
}

TEST_P(EveryPage, AboutLeavesThePageAndEverySlotAsTheyWere) {
    const auto& [page, ender] = GetParam();
    ReachPage(page);
    Snapshot before;
    // Filled while the wizard runs, not here. This step has to come before the first press of
    // About, or the later comparisons would have nothing to hold against.
    backend.Queue({Look([&](const ScriptedPage& open) { before = Take(open); })});
    // OK, Enter, Escape and Close each end the box; its window menu stays whole.
    for (ScriptStep closer : {Press(CommandOk), Enter(), Escape(), Close()}) {
        // These lambdas run inside RunWizard, after the loop is over, so they may refer to page
        // and before, which outlive it, but not to the loop's own closer. Comparing after every
        // box, not once at the end, shows which way of closing disturbed something.
        backend.Queue({Press(page.about), Look([&](const ScriptedPage& about) {
                           EXPECT_EQ(about.Template().id, AboutBoxId);
                           EXPECT_EQ(about.Owner()->Template().id, page.shown.back());
                           EXPECT_EQ(about.Menu(), StandardWindowMenu());
                           EXPECT_EQ(about.FocusId(), CommandOk);
                       }),
                       closer, Look([&](const ScriptedPage& back) {
                           EXPECT_EQ(back.Template().id, page.shown.back());
                           EXPECT_TRUE(Take(back) == before);
                       })});
    }
    backend.Queue({ender.step()});
    EXPECT_EQ(RunWizard(), 0);
    std::vector<int> shown = page.shown;
    // One box for each of the four closers. The page stays open beneath them and is not listed
    // again: EncryptRun expects its 3 pages and then 4 boxes, 7 entries in all.
    for (int box = 0; box < 4; ++box) {
        shown.push_back(AboutBoxId);
    }
    EXPECT_EQ(ShownIds(backend), shown);
    // The boxes start right after the pages of the path, so for EncryptRun this checks entries 3
    // to 6.
    for (std::size_t box = page.shown.size(); box < shown.size(); ++box) {
        EXPECT_EQ(backend.Pages()[box].ownerTemplateId, page.shown.back());
    }
    ExpectCleanScript();
}

INSTANTIATE_TEST_SUITE_P(
    Pages, EveryPage, ::testing::Combine(::testing::ValuesIn(Pages), ::testing::ValuesIn(Enders)),
    [](const auto& param) {
        // Joins both names, as in EncryptRunEscape, which keeps every combination distinct.
        return std::string(std::get<0>(param.param).name) + std::get<1>(param.param).name;
    });

// Enter presses the page's enabled default button or nothing, whichever control has the
// focus: with Cancel focused, as the key page opens, the program goes on.
class EnterOnCancel : public PageTest, public ::testing::WithParamInterface<PageCase> {};

TEST_P(EnterOnCancel, NeverEndsTheProgram) {
    const PageCase& page = GetParam();
    ReachPage(page);
    // Only the run pages have an enabled default button at first: the run, which refuses
    // the empty key.
    if (page.needsChoice) {
        // The refused run shows a message box, which takes an answer from the queue. The other
        // pages should show none, so nothing is queued for them.
        backend.QueueAnswers({AnswerOk});
    }
    // Looking between Enter and Escape is what tells the two apart: a program ended by Enter would
    // otherwise look the same as one ended by the final Escape.
    backend.Queue({TabTo(CommandCancel), Enter(), Look([&](const ScriptedPage& open) {
                       EXPECT_EQ(open.Template().id, page.shown.back());
                       EXPECT_FALSE(open.Ended());
                   }),
                   Escape()});
    EXPECT_EQ(RunWizard(), 0);
    EXPECT_EQ(ShownIds(backend), page.shown);
    std::vector<std::string> told;
    for (const auto& box : backend.MessageBoxes()) {
        told.push_back(box.text);
    }
    EXPECT_EQ(told, page.needsChoice ? std::vector<std::string>{"Wrong password length!"}
                                     : std::vector<std::string>{});
    ExpectCleanScript();
}

INSTANTIATE_TEST_SUITE_P(Pages, EnterOnCancel, ::testing::ValuesIn(Pages),
                         [](const auto& param) { return std::string(param.param.name); });

using PageLoopTest = WizardTest;

// The slot is checked beside the radio buttons because Next Step starts its search from
// CheckedChoice, and the two must agree when the page opens.
TEST_F(PageLoopTest, MainMenuOpensWithProduceKeyCheckedAndNoWayOnButNextStep) {
    backend.Queue({Look([&](const ScriptedPage& menu) {
        EXPECT_TRUE(menu.Checked(ProduceKeyChoice));
        EXPECT_FALSE(menu.Checked(EncryptFilesChoice));
        EXPECT_FALSE(menu.Checked(DecryptFilesChoice));
        EXPECT_EQ(CheckedChoice, ProduceKeyChoice);
        EXPECT_EQ(WizardState, 0);
        EXPECT_STREQ(StartDirectory, start.Path().c_str());
    })});
    backend.Queue(Join({ToDecryptChoice(), {Escape()}}));
    EXPECT_EQ(RunWizard(), 0);
    ExpectCleanScript();
}

TEST_F(PageLoopTest, MainMenuReadsTheStartDirectoryEachTimeItOpens) {
    // The working directory changes while the key page is open, so only a fresh reading can give
    // the new folder when the menu returns. A key is produced first because First Screen is
    // disabled until there is one.
    backend.Queue(Join(
        {ToKeyPage(),
         {Meanwhile([&] { std::filesystem::current_path(files.Path()); }), Press(KeyPageProduce),
          Press(KeyPageFirstScreen), Look([&](const ScriptedPage& menu) {
              EXPECT_EQ(menu.Template().id, MainMenuPageId);
              EXPECT_STREQ(StartDirectory, files.Path().c_str());
          }),
          Escape()}}));
    EXPECT_EQ(RunWizard(), 0);
    EXPECT_EQ(ShownIds(backend),
              (std::vector<int>{MainMenuPageId, KeyProductionPageId, MainMenuPageId}));
    ExpectCleanScript();
}

struct ChoiceCase {
    const char* name;
    std::int32_t walkFrom; // CheckedChoice as Next Step finds it
    Steps steps;
    int page;
};

class NextStep : public WizardTest, public ::testing::WithParamInterface<ChoiceCase> {};

TEST_P(NextStep, FindsTheCheckedChoiceThroughTheGroup) {
    const ChoiceCase& choice = GetParam();
    // Set by a step once the menu is open, so that nothing done while opening it can replace the
    // value before Next Step reads it.
    backend.Queue({Meanwhile([&] { CheckedChoice = choice.walkFrom; })});
    backend.Queue(choice.steps);
    backend.Queue({Escape()});
    EXPECT_EQ(RunWizard(), 0);
    EXPECT_EQ(ShownIds(backend), (std::vector<int>{MainMenuPageId, choice.page}));
    ExpectCleanScript();
}

// AsOpened presses Next Step without touching a radio button, so the choice checked at opening
// must lead to the key page by itself.
INSTANTIATE_TEST_SUITE_P(
    Choices, NextStep,
    ::testing::Values(
        ChoiceCase{"ProduceKey", ProduceKeyChoice, ToKeyPage(), KeyProductionPageId},
        ChoiceCase{"EncryptFiles", ProduceKeyChoice, ToEncryptChoice(), EncryptChoicePageId},
        ChoiceCase{"DecryptFiles", ProduceKeyChoice, ToDecryptChoice(), DecryptChoicePageId},
        ChoiceCase{"AsOpened", ProduceKeyChoice, {Press(MainMenuNextStep)}, KeyProductionPageId},
        // From the last radio button the walk wraps past the group box and About.
        ChoiceCase{"WrapsAroundTheGroup", DecryptFilesChoice, ToEncryptChoice(),
                   EncryptChoicePageId}),
    [](const auto& param) { return std::string(param.param.name); });

TEST_F(PageLoopTest, AStateOutsideTheTableEndsTheProgramWithOne) {
    // The slot is set anew in each round, so no round depends on what the one before left there.
    // The check after the loop covers all rounds: none of them showed a page.
    for (std::int32_t state : {-1, 1, 12, 20, 23, 30, 33, 101}) {
        SCOPED_TRACE(state);
        WizardState = state;
        EXPECT_EQ(RunWizard(), 1);
    }
    EXPECT_TRUE(backend.Pages().empty());
}

TEST_F(PageLoopTest, APageThatCannotBeMadeEndsTheProgramWithOne) {
    const ModuleInstance empty{};
    // PageLoop is called directly so that the test can pass its own empty module instance. The
    // failure leaves the state at the main menu, unlike an end by the user, which sets it to 0.
    EXPECT_EQ(PageLoop(empty), 1);
    EXPECT_EQ(WizardState, MainMenuState);
}

// Capitals only: 8F3A1C27 passes and 8f3a1c27 does not, although the run pages accept both when
// typed. The length is checked as well because an empty text contains no wrong character either.
bool IsKeyText(const std::string& text) {
    return text.size() == 8 && text.find_first_not_of("0123456789ABCDEF") == std::string::npos;
}

TEST_F(PageLoopTest, ProduceShowsEachNewKeyOnlyAsItsText) {
    std::vector<std::string> shownTexts;
    // Called for each trace entry as it is made, so KeySlot is read at the very moment the text is
    // set, which no later Look could do.
    backend.Observe([&](const std::string& entry) {
        if (entry.rfind("text 1044 ", 0) == 0) {
            // The prefix is 10 characters long, counting its closing blank, so what remains is the
            // key's text alone.
            shownTexts.push_back(entry.substr(10));
            EXPECT_EQ(KeySlot, 0u) << "the key outlives its text";
        }
    });
    // Used on both visits: the second time it shows that the key from the first visit has not
    // stayed on the page.
    const auto noKeyYet = Look([](const ScriptedPage& page) {
        EXPECT_FALSE(page.Enabled(KeyPageFirstScreen));
        EXPECT_FALSE(page.Enabled(KeyPageText));
        EXPECT_EQ(page.Text(KeyPageText), "");
    });
    const auto keyShown = Look([&](const ScriptedPage& page) {
        EXPECT_TRUE(page.Enabled(KeyPageFirstScreen));
        EXPECT_FALSE(page.Enabled(KeyPageText));
        // Stops this step before back() is called on an empty list, which would be undefined.
        ASSERT_FALSE(shownTexts.empty());
        EXPECT_EQ(page.Text(KeyPageText), shownTexts.back());
    });
    // Typing 00000000 between the two keys must change nothing. The keyShown steps compare the
    // page with the last text the program set, so typed text that got through would fail there or
    // in the checks of the notes.
    backend.Queue(Join({ToKeyPage(),
                        {noKeyYet, Press(KeyPageFirstScreen), Press(KeyPageProduce), keyShown,
                         Type(KeyPageText, "00000000"), Press(KeyPageProduce), keyShown,
                         Press(KeyPageFirstScreen)},
                        ToKeyPage(),
                        {noKeyYet, Escape()}}));
    EXPECT_EQ(RunWizard(), 0);
    EXPECT_EQ(ShownIds(backend), (std::vector<int>{MainMenuPageId, KeyProductionPageId,
                                                   MainMenuPageId, KeyProductionPageId}));

    ASSERT_EQ(shownTexts.size(), 2u);
    for (const auto& text : shownTexts) {
        EXPECT_TRUE(IsKeyText(text)) << text;
        // The key's highest and lowest bits are always set.
        EXPECT_NE(std::string("89ABCDEF").find(text.front()), std::string::npos) << text;
        // An odd last digit has its lowest bit set, as a first digit from 8 up has its highest. In
        // 8F3A1C27 the 8 is 1000 and the 7 is 0111, so it would pass both checks.
        EXPECT_NE(std::string("13579BDF").find(text.back()), std::string::npos) << text;
    }
    EXPECT_EQ(KeySlot, 0u);
    EXPECT_EQ(backend.Cursors(),
              (std::vector<Cursor>{Cursor::Wait, Cursor::Arrow, Cursor::Wait, Cursor::Arrow}));
    // A screen reader hears each key as it shows, character by character with a comma
    // after each but the last, so that each is read by its name.
    ASSERT_EQ(backend.Announcements().size(), 2u);
    for (std::size_t index = 0; index < shownTexts.size(); ++index) {
        const std::string& key = shownTexts[index];
        std::string spelled = "Key";
        for (std::size_t at = 0; at < key.size(); ++at) {
            // For 8F3A1C27 this builds "Key 8, F, 3, A, 1, C, 2, 7".
            spelled += (at == 0 ? " " : ", ") + key.substr(at, 1);
        }
        EXPECT_EQ(backend.Announcements()[index].text, spelled);
        EXPECT_EQ(backend.Announcements()[index].templateId, KeyProductionPageId);
    }
    // One produce, step by step: the key is said once it shows.
    const auto& trace = backend.Trace();
    const auto produce = std::find(trace.begin(), trace.end(), "press 1009");
    // If the press is missing, find returns the end and the distance is 0; stopping here keeps the
    // range below from running past the trace.
    ASSERT_GE(trace.end() - produce, 6);
    EXPECT_EQ(std::vector<std::string>(produce, produce + 6),
              (std::vector<std::string>{"press 1009", "cursor wait", "text 1044 " + shownTexts[0],
                                        "cursor arrow", "enable 1007 on",
                                        "announce " + backend.Announcements()[0].text}));
    // First Screen before the first key, and typing into the key's text, were refused.
    ASSERT_EQ(backend.Notes().size(), 2u) << Notes();
    EXPECT_EQ(backend.Notes()[0].controlId, KeyPageFirstScreen);
    EXPECT_EQ(backend.Notes()[1].controlId, KeyPageText);
}

TEST_F(PageLoopTest, TemplatesLookAsThePagesNeed) {
    // Shared by the six pages. The About row spells out its own style, without the minimize box
    // and the centring.
    constexpr unsigned PageStyle = WindowStyle::CaptionBar | WindowStyle::WindowMenu |
                                   WindowStyle::MinimizeBox | WindowStyle::ModalFrame |
                                   WindowStyle::CentredOnScreen;
    const struct {
        int id;
        const char* caption;
        int width, height;
        unsigned style;
    } expected[] = {
        {MainMenuPageId, "Corvane: step1", 200, 100, PageStyle},
        {KeyProductionPageId, "Corvane: step 2. Produce key", 200, 100, PageStyle},
        {EncryptChoicePageId, "Corvane: step 1. Choosing files to encrypt", 200, 100, PageStyle},
        {EncryptRunPageId, "Corvane: step 2. Encrypting files", 200, 100, PageStyle},
        {DecryptChoicePageId, "Corvane: step 1. Choosing files to decrypt", 200, 100, PageStyle},
        {DecryptRunPageId, "Corvane: step 2. Decrypting files", 200, 100, PageStyle},
        {119, "About", 186, 97,
         WindowStyle::CaptionBar | WindowStyle::WindowMenu | WindowStyle::ModalFrame},
    };
    for (const auto& page : expected) {
        SCOPED_TRACE(page.id);
        const DialogTemplate* dialog = FindDialogTemplate(ProgramModule(), page.id);
        // Ends the test on a missing template, because the checks after it read through the
        // pointer.
        ASSERT_NE(dialog, nullptr);
        EXPECT_STREQ(dialog->caption, page.caption);
        EXPECT_EQ(dialog->width, page.width);
        EXPECT_EQ(dialog->height, page.height);
        // Compared for equality, so an extra style flag fails as surely as a missing one.
        EXPECT_EQ(dialog->style, page.style);
        EXPECT_STREQ(dialog->fontName, "MS Sans Serif");
        EXPECT_EQ(dialog->fontPoints, 8);
    }
    for (int id : {EncryptRunPageId, DecryptRunPageId}) {
        const DialogTemplate& run = *FindDialogTemplate(ProgramModule(), id);
        // The label has to be the last control of the run templates. Its 13 visible characters are
        // followed by 15 blanks, and the length of 28 below catches a change in the blanks that is
        // easy to overlook in the text.
        EXPECT_STREQ(run.controls.back().text, "Enter the key               ");
        EXPECT_EQ(std::strlen(run.controls.back().text), 28u);
    }
}

// Reads a little-endian number by starting at its last byte and shifting towards the first: the
// bytes 64 01 (hexadecimal) give 0x01, then 0x0164. It checks no bounds, so the caller must know
// that the bytes exist, and size may be at most 4.
std::uint32_t Field(std::span<const unsigned char> bytes, std::size_t at, int size) {
    std::uint32_t value = 0;
    // The index is signed because the loop ends by passing below zero, which an unsigned one never
    // does.
    for (int index = size - 1; index >= 0; --index) {
        value = value << 8 | bytes[at + static_cast<std::size_t>(index)];
    }
    return value;
}

TEST_F(PageLoopTest, AboutPictureIsAnEightBitPaletteBitmapOf99By64) {
    const DialogTemplate& about = *FindDialogTemplate(ProgramModule(), AboutBoxId);
    // The picture has to stay the first control of the About template, since it is found by its
    // place.
    const ControlTemplate& picture = about.controls.front();
    ASSERT_EQ(picture.kind, ControlKind::Picture);
    EXPECT_EQ(picture.x, 7);
    EXPECT_EQ(picture.y, 9);
    const BitmapResource* bitmap = FindBitmap(ProgramModule(), picture.bitmap);
    ASSERT_NE(bitmap, nullptr);
    EXPECT_EQ(bitmap->id, 122);
    EXPECT_EQ(bitmap->width, 99);
    EXPECT_EQ(bitmap->height, 64);

    const auto bmp = bitmap->bmp;
    // 14 bytes of file header and 40 of info header. The fixed offsets read below all lie within
    // them, the last ending at byte 50.
    ASSERT_GE(bmp.size(), 54u);
    EXPECT_EQ(bmp[0], 'B');
    EXPECT_EQ(bmp[1], 'M');
    EXPECT_EQ(Field(bmp, 2, 4), bmp.size());
    EXPECT_EQ(Field(bmp, 14, 4), 40u); // the plain info header
    EXPECT_EQ(Field(bmp, 18, 4), 99u); // width
    EXPECT_EQ(Field(bmp, 22, 4), 64u); // height, rows bottom-up
    EXPECT_EQ(Field(bmp, 28, 2), 8u);  // bits a pixel
    EXPECT_EQ(Field(bmp, 30, 4), 0u);  // uncompressed
    const std::uint32_t colours = Field(bmp, 46, 4);
    ASSERT_GE(colours, 2u);
    ASSERT_LE(colours, 256u);
    const std::size_t pixels = Field(bmp, 10, 4);
    // Each palette entry takes four bytes, so the pixels start right behind it: with 256 colours
    // at 54 + 1024 = 1078.
    EXPECT_EQ(pixels, 54u + 4u * colours);
    constexpr std::size_t Stride = 100; // rows padded to four bytes
    // An exact size, which also makes every read in the loops below stay inside the data: 64 rows
    // of 100 bytes are 6400 after the palette.
    ASSERT_EQ(bmp.size(), pixels + Stride * 64);
    std::vector<bool> used(colours, false);
    for (std::size_t row = 0; row < 64; ++row) {
        for (std::size_t column = 0; column < Stride; ++column) {
            const unsigned char index = bmp[pixels + row * Stride + column];
            if (column < 99) {
                // Must stop the test before the next line, where an index beyond the palette would
                // write outside the vector.
                ASSERT_LT(index, colours);
                used[index] = true;
            } else {
                // Column 99 is the one padding byte of each row; it belongs to no pixel, so it is
                // not counted as a used colour.
                EXPECT_EQ(index, 0);
            }
        }
    }
    // A picture, not a blank.
    EXPECT_GE(std::count(used.begin(), used.end(), true), 4);
}

} // namespace
} // namespace corvane::test
