// Walks through the program's real windows as a user does, driven from inside their
// modal loops: the main menu, the About box, a key, and the ways out.
#include "app/file_choice_pages.h"
#include "app/key_production_page.h"
#include "app/main_menu_page.h"
#include "app/page_loop.h"
#include "app/page_templates.h"
#include "app/wizard_slots.h"
#include "tests/gui/modal_driver.h"
#include "tests/gui/program_start.h"

#include <QGuiApplication>
#include <QLineEdit>
#include <QRadioButton>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace corvane {

namespace {

bool IsChecked(QWidget* page, int id) {
    // The cast gives null for a control of another kind, which then counts as not checked.
    const auto* radio = qobject_cast<QRadioButton*>(Control(page, id));
    return radio != nullptr && radio->isChecked();
}

// The steps run inside the program's modal loops. What has to be compared across windows is kept
// in these locals and checked after the program has returned, and the rest is checked on the spot.
TEST(WizardWalk, AboutThenAKeyThenBackAndOut) {
    QPoint ownerClient;
    QPoint aboutAt;
    QString key;
    std::vector<bool> produceKeyChecked;
    // Adds one entry for each visit to the menu that calls it: true only if Produce key is the
    // single choice set. It runs at the first and the last visit.
    const auto noteChoice = [&](QWidget* w) {
        produceKeyChecked.push_back(IsChecked(w, ProduceKeyChoice) &&
                                    !IsChecked(w, EncryptFilesChoice) &&
                                    !IsChecked(w, DecryptFilesChoice));
    };
    int exitCode = -1;
    const std::string problems = PlayModals(
        {OnPage(MainMenuPageId, "main menu: About",
                [&](QWidget* w) {
                    noteChoice(w);
                    // The top left corner of the menu's client area in screen coordinates, to be
                    // compared with the position of the About box.
                    ownerClient = w->mapToGlobal(QPoint(0, 0));
                    Click(w, DecryptFilesChoice); // a choice About must not change
                    Click(w, MainMenuAbout);
                }),
         OnPage(AboutBoxId, "About: OK",
                [&](QWidget* w) {
                    aboutAt = w->pos();
                    Click(w, CommandOk);
                }),
         OnPage(MainMenuPageId, "main menu: Produce key, Next Step",
                [](QWidget* w) {
                    // The menu is back after About and must still show the choice made before it,
                    // not its initial one.
                    EXPECT_TRUE(IsChecked(w, DecryptFilesChoice));
                    Click(w, ProduceKeyChoice);
                    Click(w, MainMenuNextStep);
                }),
         OnPage(KeyProductionPageId, "key page: Produce",
                [](QWidget* w) {
                    EXPECT_FALSE(Control(w, KeyPageFirstScreen)->isEnabled());
                    Click(w, KeyPageFirstScreen); // disabled: nothing happens
                    // An empty text shows that no key is made until Produce is clicked, and that
                    // the disabled button did not make one either.
                    EXPECT_EQ(qobject_cast<QLineEdit*>(Control(w, KeyPageText))->text(), "");
                    Click(w, KeyPageProduce);
                }),
         OnPage(KeyProductionPageId, "key page: read the key, First Screen",
                [&](QWidget* w) {
                    auto* shown = qobject_cast<QLineEdit*>(Control(w, KeyPageText));
                    // Copied out now because the page is gone by the time the key's form is
                    // checked.
                    key = shown->text();
                    EXPECT_FALSE(shown->isEnabled());
                    EXPECT_TRUE(Control(w, KeyPageFirstScreen)->isEnabled());
                    Click(w, KeyPageFirstScreen);
                }),
         OnPage(MainMenuPageId, "main menu again: Cancel",
                [&](QWidget* w) {
                    // By now Decrypt files and then Produce key have been clicked, and the key
                    // page has been visited. Coming back by First Screen must show Produce key as
                    // the choice.
                    noteChoice(w);
                    Click(w, CommandCancel);
                })},
        [&] { exitCode = RunProgramFromMainMenu(); });
    // An empty text means that every step met its window. It is checked first because the values
    // noted below mean little if a step was missed.
    EXPECT_EQ(problems, "");
    EXPECT_EQ(exitCode, 0);
    // Wayland leaves the placing of windows to the compositor.
    if (QGuiApplication::platformName() != QLatin1String("wayland")) {
        EXPECT_EQ(aboutAt, ownerClient);
    }
    // Two entries, one from the first menu and one from the last. A missing visit would fail here
    // as well as a wrong choice.
    EXPECT_EQ(produceKeyChecked, (std::vector<bool>{true, true}));
    // Eight capitals; the key's top and bottom bits are always set.
    EXPECT_TRUE(QRegularExpression("^[89A-F][0-9A-F]{6}[13579BDF]$").match(key).hasMatch())
        << key.toStdString();
}

// Leaves from the encryption choice page, one step past the menu, and expects the whole program to
// end with 0. If the menu came back instead, no step would be there to answer it.
TEST(WizardWalk, EscapeOrCloseOnAnyPageEndsTheProgram) {
    struct Case {
        const char* what;
        std::function<void(QWidget*)> leave;
    };
    const std::vector<Case> cases = {
        {"Escape", [](QWidget* w) { PressKey(w, Qt::Key_Escape); }},
        {"Close", [](QWidget* w) { w->close(); }},
    };
    // The program is started afresh for each way out, so the second case does not depend on how
    // the first one left it.
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        // Starts at -1 so that a run which never returns a code cannot pass for a clean exit.
        int exitCode = -1;
        const std::string problems =
            PlayModals({OnPage(MainMenuPageId, "main menu: Encrypt files, Next Step",
                               [](QWidget* w) {
                                   Click(w, EncryptFilesChoice);
                                   Click(w, MainMenuNextStep);
                               }),
                        OnPage(EncryptChoicePageId, test.what, test.leave)},
                       [&] { exitCode = RunProgramFromMainMenu(); });
        EXPECT_EQ(problems, "");
        EXPECT_EQ(exitCode, 0);
    }
}

} // namespace

} // namespace corvane
