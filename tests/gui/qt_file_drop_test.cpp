// Files dragged from a file manager onto the real page windows: the choice page takes
// them as a choice, refuses what the dialog would refuse, and no window takes a drop
// while it cannot act on one.
#include "app/file_choice_pages.h"
#include "app/main_menu_page.h"
#include "app/page_templates.h"
#include "app/run_slots.h"
#include "app/wizard_slots.h"
#include "tests/gui/modal_driver.h"
#include "tests/support/test_files.h"

#include <QApplication>
#include <QWidget>
#include <gtest/gtest.h>

#include <filesystem>

namespace corvane {
namespace {

namespace fs = std::filesystem;

// Plays one scripted session over two real pages, the main menu and then the encrypt choice page
// with its file dialog and error box. PlayModals runs the last lambda, which shows the pages,
// while the listed steps act on each window in turn. The steps write each drop's result into
// variables of the test, which are checked once the session is over. OpenPage finds a page by its
// template id, so a step that is handed the dialog can still reach the page beneath it.
QWidget* OpenPage(int templateId) {
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window->objectName() == QStringLiteral("page-%1").arg(templateId)) {
            return window;
        }
    }
    return nullptr;
}

TEST(QtFileDrop, TheChoicePageTakesDroppedFilesAsAChoiceAndNoWindowElseTakesThem) {
    test::ScratchFolder files;
    for (const char* name : {"a", "b"}) {
        test::WriteText(files / name, "content");
    }
    // Not ASCII: the message must show the name as the file manager does.
    const std::string folderName = "s\u00FCb";
    fs::create_directory(files / folderName);
    const auto url = [&files](const char* name) {
        return QUrl::fromLocalFile(QString::fromStdString(files / name));
    };
    // Taking the files makes their folder current for the whole process, so the old one is kept
    // here and put back after the session for the tests that follow.
    const fs::path startDirectory = fs::current_path();
    ResetRunSlots();
    const int choose = EncryptChoiceTraits.choose;
    const int nextStep = EncryptChoiceTraits.nextStep;
    // Each result starts as the opposite of what is expected at the end, so a drop whose step
    // never ran fails its check.
    Qt::DropAction onMenu = Qt::CopyAction, underDialog = Qt::CopyAction;
    Qt::DropAction folder = Qt::IgnoreAction, taken = Qt::IgnoreAction, again = Qt::CopyAction;
    const auto dropFileAndFolder = [&](QWidget* w) {
        folder = DropOn(w, choose, {url("a"), url(folderName.c_str())});
    };
    const std::string problems = PlayModals(
        {OnPage(MainMenuPageId, "drop on the main menu",
                [&](QWidget* w) {
                    onMenu = DropOn(w, MainMenuNextStep, {url("a")});
                    Click(w, CommandCancel);
                }),
         OnPage(EncryptChoicePageId, "open the dialog", [&](QWidget* w) { Click(w, choose); }),
         OnFileDialog("drop on the page under the dialog",
                      [&](QWidget* w) {
                          underDialog = DropOn(OpenPage(EncryptChoicePageId), choose, {url("a")});
                          PressKey(w, Qt::Key_Escape);
                      }),
         OnPage(EncryptChoicePageId, "drop a file and a folder", dropFileAndFolder),
         OnMessageBox("Error!", "the folder refused",
                      [&](QWidget* w) {
                          EXPECT_EQ(MessageText(w).toStdString(),
                                    files / folderName +
                                        "\nThis is a folder, so it cannot be rewritten.\n"
                                        "Choose the files in it instead.");
                          ClickMessageButton(w, AnswerOk);
                      }),
         OnPage(EncryptChoicePageId, "drop two files",
                [&](QWidget* w) {
                    // One folder refuses the whole drop, the file beside it included: choosing is
                    // still open and there is nothing to go on with.
                    EXPECT_TRUE(Control(w, choose)->isEnabled());
                    EXPECT_FALSE(Control(w, nextStep)->isEnabled());
                    taken = DropOn(w, nextStep, {url("b"), url("a")});
                }),
         {"the choice stands",
          [&](QWidget* w) {
              // Earlier steps meet this same page with its choose button enabled; the disabled
              // button tells that the drop has been taken.
              return w->objectName() == "page-105" && !Control(w, choose)->isEnabled();
          },
          [&](QWidget* w) {
              EXPECT_TRUE(Control(w, nextStep)->isEnabled());
              // The folder, the names in the order dropped, then an empty name as the end. For a
              // folder /tmp/t that makes 12 bytes, four of them NUL, and the names start at offset
              // 7.
              const std::string layout = files.Path() + '\0' + "b" + '\0' + "a" + '\0' + '\0';
              // The length is given because a string made from the pointer alone would stop at the
              // NUL after the folder.
              EXPECT_EQ(std::string(FileSelection, layout.size()), layout);
              EXPECT_EQ(NameOffset, files.Path().size() + 1);
              EXPECT_EQ(fs::current_path(), files.Path());
              again = DropOn(w, choose, {url("a")});
              Click(w, CommandCancel);
          }}},
        [] {
            ShowDialog(ProgramModule(), MainMenuPageId, nullptr, MainMenuHandler);
            ShowDialog(ProgramModule(), EncryptChoicePageId, nullptr, EncryptChoiceHandler);
        });
    fs::current_path(startDirectory);
    EXPECT_EQ(problems, "");
    EXPECT_EQ(onMenu, Qt::IgnoreAction);
    EXPECT_EQ(underDialog, Qt::IgnoreAction);
    // Taken as a copy, never as a move: the file manager must leave the files in place.
    EXPECT_EQ(folder, Qt::CopyAction);
    EXPECT_EQ(taken, Qt::CopyAction);
    EXPECT_EQ(again, Qt::IgnoreAction);
}

} // namespace
} // namespace corvane
