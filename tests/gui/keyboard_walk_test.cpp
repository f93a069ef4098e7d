// The program's real windows worked with the keyboard alone: focus drawn from the first
// moment, Tab through every enabled button, Space on the focused one, Enter on the
// default; a key produced, a file encrypted and decrypted.
#include "app/file_choice_pages.h"
#include "app/key_production_page.h"
#include "app/main_menu_page.h"
#include "app/page_loop.h"
#include "app/page_templates.h"
#include "app/run_pages.h"
#include "app/wizard_slots.h"
#include "tests/gui/modal_driver.h"
#include "tests/gui/program_start.h"
#include "tests/support/test_files.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QStyleOption>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace corvane {

namespace {

namespace fs = std::filesystem;

using test::Bytes;
using test::ReadBytes;
using test::Transformed;
using test::WriteBytes;

QString Focused() {
    const QWidget* focused = QApplication::focusWidget();
    return focused != nullptr ? focused->objectName() : QStringLiteral("(none)");
}

// The focused control as the style will draw it: with its focus frame.
void ExpectFocusDrawn(QWidget* page) {
    QWidget* focused = QApplication::focusWidget();
    ASSERT_NE(focused, nullptr);
    EXPECT_EQ(focused->window(), page);
    QStyleOption option;
    option.initFrom(focused);
    EXPECT_TRUE(option.state.testFlag(QStyle::State_HasFocus)) << Focused().toStdString();
    EXPECT_TRUE(option.state.testFlag(QStyle::State_KeyboardFocusChange))
        << Focused().toStdString();
}

// Where focus goes on each Tab from where it is, until it is back there.
QStringList TabRound(QWidget* page) {
    const QString first = Focused();
    QStringList round = {first};
    for (int step = 0; step < 10; ++step) {
        PressKey(page, Qt::Key_Tab);
        if (Focused() == first) {
            return round;
        }
        round.append(Focused());
    }
    round.append(QStringLiteral("(no way back)"));
    return round;
}

QStringList Names(std::initializer_list<int> ids) {
    QStringList names;
    for (const int id : ids) {
        names.append(QStringLiteral("control-%1").arg(id));
    }
    return names;
}

// Tabs until `id` has the focus, then presses Space on it.
void TabToAndPress(QWidget* page, int id) {
    const QString wanted = QStringLiteral("control-%1").arg(id);
    for (int step = 0; step < 10 && Focused() != wanted; ++step) {
        PressKey(page, Qt::Key_Tab);
    }
    EXPECT_EQ(Focused(), wanted);
    PressKey(page, Qt::Key_Space);
}

bool DrawnAsDefault(QWidget* page, int id) {
    const auto* button = qobject_cast<QPushButton*>(Control(page, id));
    return button != nullptr && button->isDefault();
}

// The run page, worked by keys: what Tab reaches before and after the run, and Enter
// in the key edit running first and leading on after.
// `keyText` is read when the page opens.
std::vector<ModalStep> RunByKeys(const RunPageTraits& ids, int pageId, const QString& keyText,
                                 const std::function<void()>& afterRun) {
    return {OnPage(pageId, std::string(ids.runText) + ": Tab round, key, Enter",
                   [&ids, &keyText](QWidget* w) {
                       ExpectFocusDrawn(w);
                       EXPECT_EQ(TabRound(w),
                                 Names({ids.keyEdit, ids.runButton, CommandCancel, ids.about}));
                       EXPECT_TRUE(DrawnAsDefault(w, ids.runButton));
                       EXPECT_FALSE(DrawnAsDefault(w, ids.firstScreen));
                       QTest::keyClicks(QApplication::focusWidget(), keyText);
                       PressKey(w, Qt::Key_Return);
                   }),
            OnPage(pageId, std::string(ids.runText) + ": done; Enter leads on",
                   [&ids, afterRun](QWidget* w) {
                       afterRun();
                       EXPECT_FALSE(Control(w, ids.runButton)->isEnabled());
                       EXPECT_TRUE(DrawnAsDefault(w, ids.firstScreen));
                       EXPECT_EQ(Focused(), QStringLiteral("control-%1").arg(ids.keyEdit));
                       EXPECT_EQ(TabRound(w),
                                 Names({ids.keyEdit, ids.firstScreen, CommandCancel, ids.about}));
                       ExpectFocusDrawn(w);
                       PressKey(w, Qt::Key_Return);
                   })};
}

// On the main menu: Tab to About and Space, Enter in the About box, then the arrow keys
// down to the choice, Tab on to Next Step, Enter (which has no default button to press
// here) and Space.
std::vector<ModalStep> ChooseByKeys(int choice, int downs) {
    return {OnPage(MainMenuPageId, "main menu: Space on About",
                   [](QWidget* w) {
                       ExpectFocusDrawn(w);
                       EXPECT_EQ(Focused(), QStringLiteral("control-%1").arg(MainMenuNextStep));
                       TabToAndPress(w, MainMenuAbout);
                   }),
            OnPage(AboutBoxId, "About: Enter",
                   [](QWidget* w) {
                       ExpectFocusDrawn(w);
                       PressKey(w, Qt::Key_Return);
                   }),
            OnPage(MainMenuPageId, "main menu: choose " + std::to_string(choice),
                   [choice, downs](QWidget* w) {
                       // Back where it was before the About box.
                       EXPECT_EQ(Focused(), QStringLiteral("control-%1").arg(MainMenuAbout));
                       for (int down = 0; down < downs; ++down) {
                           PressKey(w, Qt::Key_Down);
                       }
                       EXPECT_EQ(Focused(), QStringLiteral("control-%1").arg(choice));
                       PressKey(w, Qt::Key_Tab);
                       EXPECT_EQ(Focused(), QStringLiteral("control-%1").arg(MainMenuNextStep));
                       PressKey(w, Qt::Key_Return);
                       EXPECT_TRUE(w->isVisible());
                       PressKey(w, Qt::Key_Space);
                   })};
}

// The choice page: Space on Choose, the names typed into the dialog, Enter on Next Step.
std::vector<ModalStep> ChooseFileByKeys(int pageId, const FileChoiceTraits& ids,
                                        const fs::path& folder) {
    return {OnPage(pageId, "choice: Space on Choose",
                   [&ids](QWidget* w) {
                       ExpectFocusDrawn(w);
                       EXPECT_EQ(Focused(), QStringLiteral("control-%1").arg(ids.choose));
                       PressKey(w, Qt::Key_Space);
                   }),
            OnFileDialog("open the folder",
                         [folder](QWidget* w) {
                             EnterFileName(w, QString::fromStdString(folder.string()));
                         }),
            {"type the name",
             [](QWidget* w) { return FileDialogLists(w, {QStringLiteral("letter.txt")}); },
             [](QWidget* w) { EnterFileName(w, QStringLiteral("letter.txt")); }},
            OnPage(pageId, "choice: Enter on Next Step", [&ids](QWidget* w) {
                EXPECT_FALSE(Control(w, ids.choose)->isEnabled());
                ExpectFocusDrawn(w);
                PressKey(w, Qt::Key_Return);
            })};
}

TEST(KeyboardWalk, AKeyAnEncryptionAndADecryptionWithTheKeyboardAlone) {
    QTemporaryDir scratch;
    ASSERT_TRUE(scratch.isValid());
    const fs::path top = fs::canonical(scratch.path().toStdString());
    const fs::path files = top / "files";
    fs::create_directories(files);
    const Bytes letter = {'H', 'e', 'l', 'l', 'o', ',', ' ', 'k', 'e', 'y', 's', '!'};
    WriteBytes(files / "letter.txt", letter);
    const fs::path before = fs::current_path();
    fs::current_path(top);

    QString key;
    std::vector<ModalStep> steps = ChooseByKeys(ProduceKeyChoice, 1);
    const auto add = [&steps](std::vector<ModalStep> more) {
        steps.insert(steps.end(), more.begin(), more.end());
    };
    add({
        OnPage(KeyProductionPageId, "key page: Enter on Cancel, Tab round, Space on Produce",
               [](QWidget* w) {
                   ExpectFocusDrawn(w);
                   // Cancel has the focus and First Screen is still disabled: Enter
                   // presses nothing, and the page stays.
                   EXPECT_EQ(Focused(), QStringLiteral("control-%1").arg(CommandCancel));
                   PressKey(w, Qt::Key_Return);
                   EXPECT_TRUE(w->isVisible());
                   EXPECT_EQ(TabRound(w), Names({CommandCancel, KeyPageAbout, KeyPageProduce}));
                   TabToAndPress(w, KeyPageProduce);
               }),
        OnPage(KeyProductionPageId, "key page: the key; Enter on First Screen",
               [&key](QWidget* w) {
                   key = qobject_cast<QLineEdit*>(Control(w, KeyPageText))->text();
                   EXPECT_EQ(key.size(), 8);
                   // Produce keeps the focus; First Screen, now enabled, is a Tab away.
                   EXPECT_EQ(Focused(), QStringLiteral("control-%1").arg(KeyPageProduce));
                   PressKey(w, Qt::Key_Tab);
                   EXPECT_EQ(Focused(), QStringLiteral("control-%1").arg(KeyPageFirstScreen));
                   PressKey(w, Qt::Key_Return);
               }),
    });
    add(ChooseByKeys(EncryptFilesChoice, 2));
    const auto keyValue = [&key] { return static_cast<std::uint32_t>(key.toUInt(nullptr, 16)); };
    add(ChooseFileByKeys(EncryptChoicePageId, EncryptChoiceTraits, files));
    add(RunByKeys(EncryptRunTraits, EncryptRunPageId, key, [&] {
        EXPECT_EQ(ReadBytes(files / "letter.txt"), Transformed(letter, keyValue()));
    }));
    add(ChooseByKeys(DecryptFilesChoice, 3));
    add(ChooseFileByKeys(DecryptChoicePageId, DecryptChoiceTraits, files));
    add(RunByKeys(DecryptRunTraits, DecryptRunPageId, key, [&] {
        Bytes padded = letter;
        padded.resize(16, 0);
        EXPECT_EQ(ReadBytes(files / "letter.txt"), padded);
    }));
    steps.push_back(OnPage(MainMenuPageId, "main menu: Tab to Cancel, Space",
                           [](QWidget* w) { TabToAndPress(w, CommandCancel); }));

    int exitCode = -1;
    const std::string problems =
        PlayModals(std::move(steps), [&] { exitCode = RunProgramFromMainMenu(); });
    fs::current_path(before);
    EXPECT_EQ(problems, "");
    EXPECT_EQ(exitCode, 0);
}

} // namespace

} // namespace corvane
