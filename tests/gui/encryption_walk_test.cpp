// One whole encryption and decryption through the program's real windows, its real file
// dialog and its real message boxes, checked byte for byte on disk.
#include "app/file_choice_pages.h"
#include "app/main_menu_page.h"
#include "app/page_loop.h"
#include "app/page_templates.h"
#include "app/run_pages.h"
#include "app/wizard_slots.h"
#include "tests/gui/modal_driver.h"
#include "tests/gui/program_start.h"
#include "tests/support/test_files.h"

#include <QLineEdit>
#include <QMessageBox>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace corvane {

namespace {

namespace fs = std::filesystem;

using test::Bytes;
using test::ReadBytes;
using test::ReadText;
using test::Transformed;
using test::WriteBytes;

// Rounds the size up to a multiple of 8 and fills with zeros: 13 bytes give 20 / 8 = 2 blocks, so
// 16 bytes, while 16 bytes stay 16. This is the form in which a decrypted file is expected back.
Bytes Padded(Bytes plain) {
    plain.resize((plain.size() + 7) / 8 * 8, 0);
    return plain;
}

// A message box that belongs to the page, with this caption and text; answered.
ModalStep Message(const QString& caption, const QString& text, int answer, int ownerPage) {
    return OnMessageBox(caption, text.toStdString(), [=](QWidget* w) {
        EXPECT_EQ(MessageText(w), text);
        // The box's parent must be the page it was raised from, known by its object name. A box
        // without a parent compares as an empty name and fails the check instead of crashing it.
        EXPECT_EQ(w->parentWidget() != nullptr ? w->parentWidget()->objectName() : QString(),
                  QStringLiteral("page-%1").arg(ownerPage));
        ClickMessageButton(w, answer);
    });
}

ModalStep OpenFolder(const fs::path& folder) {
    // Entering a folder's name makes the dialog go into that folder and stay open, so this step is
    // followed by SelectNames on the same dialog.
    return OnFileDialog("open " + folder.string(), [folder](QWidget* w) {
        EnterFileName(w, QString::fromStdString(folder.string()));
    });
}

ModalStep SelectNames(const QStringList& names) {
    // The middle function holds the step back until the dialog lists all the names, as a file
    // dialog may fill its list only some time after it enters a folder.
    return {"select " + names.join(' ').toStdString(),
            [names](QWidget* w) { return FileDialogLists(w, names); },
            [names](QWidget* w) { SelectInFileList(w, names); }};
}

void Retype(QWidget* page, int id, const QString& text) {
    // The rejected key is still in the field, and typing alone would add to it. The id must belong
    // to a QLineEdit, because the result of the cast is used unchecked.
    qobject_cast<QLineEdit*>(Control(page, id))->clear();
    TypeInto(page, id, text);
}

TEST(EncryptionWalk, EncryptsAndDecryptsChosenFilesInPlaceThroughTheRealWindows) {
    QTemporaryDir scratch;
    ASSERT_TRUE(scratch.isValid());
    // Resolves symbolic links in the temporary folder's path, so that the paths built from it can
    // be compared as text with those in the log.
    const fs::path top = fs::canonical(scratch.path().toStdString());
    const fs::path start = top / "start";
    const fs::path files = top / "files";
    fs::create_directories(start);
    fs::create_directories(files);
    // 13 bytes, so not a whole number of 8-byte blocks: this file shows the padding, and NOTES
    // shows that a full last block gains nothing.
    const Bytes letter = {'H', 'e', 'l', 'l', 'o', ',', ' ', 'w', 'o', 'r', 'l', 'd', '!'};
    const Bytes notes(16, 0x5a); // a whole number of blocks, and a name without a dot
    const Bytes untouched = {'k', 'e', 'e', 'p'};
    WriteBytes(files / "letter.txt", letter);
    WriteBytes(files / "NOTES", notes);
    // Lies beside the chosen files but is not selected, so it must come through the encryption
    // unchanged.
    WriteBytes(files / "keep.bin", untouched);
    // The old log makes the program ask before it replaces it. There is no old DecrLog.log, so the
    // decryption half has no such question among its steps.
    std::ofstream(start / "EncrLog.log") << "an old log\r\n";
    const fs::path before = fs::current_path();
    fs::current_path(start);

    constexpr std::uint32_t key = 0x8BADF00D;
    const QStringList chosen = {"letter.txt", "NOTES"};
    // Starts at a value other than the expected 0, so a program that never returns its exit code
    // cannot pass.
    int exitCode = -1;
    // The steps answer the windows in the order given, while the last function runs the program.
    // The captures by reference are sound because PlayModals returns only after the walk.
    const std::string problems = PlayModals(
        {OnPage(MainMenuPageId, "main menu: Encrypt files",
                [](QWidget* w) {
                    Click(w, EncryptFilesChoice);
                    Click(w, MainMenuNextStep);
                }),
         OnPage(EncryptChoicePageId, "encrypt choice: Choose",
                [](QWidget* w) {
                    EXPECT_FALSE(Control(w, EncryptChoiceTraits.nextStep)->isEnabled());
                    Click(w, EncryptChoiceTraits.choose);
                }),
         OpenFolder(files), SelectNames(chosen),
         OnPage(EncryptChoicePageId, "encrypt choice: Next Step",
                [](QWidget* w) {
                    EXPECT_FALSE(Control(w, EncryptChoiceTraits.choose)->isEnabled());
                    Click(w, EncryptChoiceTraits.nextStep);
                }),
         OnPage(EncryptRunPageId, "encrypt: a short key",
                [](QWidget* w) {
                    // Seven digits, one too few. The message box that follows must leave the page
                    // open for a second try.
                    TypeInto(w, EncryptRunTraits.keyEdit, "8BADF00");
                    Click(w, EncryptRunTraits.runButton);
                }),
         Message("Error!", "Wrong password length!", AnswerOk, EncryptRunPageId),
         OnPage(EncryptRunPageId, "encrypt: the key",
                [](QWidget* w) {
                    Retype(w, EncryptRunTraits.keyEdit, "8BADF00D");
                    Click(w, EncryptRunTraits.runButton);
                }),
         Message("Warning!", "EncrLog.log already exists. Do you want to replace it?", AnswerYes,
                 EncryptRunPageId),
         OnPage(EncryptRunPageId, "encrypted: check the disk, First Screen",
                [&](QWidget* w) {
                    EXPECT_FALSE(Control(w, EncryptRunTraits.runButton)->isEnabled());
                    EXPECT_EQ(ReadBytes(files / "letter.txt"), Transformed(letter, key));
                    EXPECT_EQ(ReadBytes(files / "NOTES"), Transformed(notes, key));
                    EXPECT_EQ(ReadBytes(files / "keep.bin"), untouched);
                    // A log that cannot be read counts as empty, so the searches for its lines
                    // fail the test. The wording is matched letter for letter, spelling included.
                    const std::string log = ReadText(start / "EncrLog.log").value_or("");
                    EXPECT_EQ(log.find("an old log"), std::string::npos);
                    EXPECT_NE(log.find((files / "letter.txt").string()), std::string::npos);
                    EXPECT_NE(log.find("the file was succesfully encrypted!"), std::string::npos);
                    // Goes back to the main menu within the same program run, so the decryption
                    // starts with whatever state the encryption left behind.
                    Click(w, EncryptRunTraits.firstScreen);
                }),
         OnPage(MainMenuPageId, "main menu: Decrypt files",
                [](QWidget* w) {
                    Click(w, DecryptFilesChoice);
                    Click(w, MainMenuNextStep);
                }),
         OnPage(DecryptChoicePageId, "decrypt choice: Choose",
                [](QWidget* w) { Click(w, DecryptChoiceTraits.choose); }),
         OpenFolder(files), SelectNames(chosen),
         OnPage(DecryptChoicePageId, "decrypt choice: Next Step",
                [](QWidget* w) { Click(w, DecryptChoiceTraits.nextStep); }),
         OnPage(DecryptRunPageId, "decrypt: the key in small letters",
                [](QWidget* w) {
                    // The same key as before in small letters must give the original bytes back,
                    // so the case of the digits may not matter.
                    TypeInto(w, DecryptRunTraits.keyEdit, "8badf00d");
                    PressKey(w, Qt::Key_Return); // Decrypt: First Screen is not yet enabled
                }),
         OnPage(DecryptRunPageId, "decrypted: check the disk, Cancel",
                [&](QWidget* w) {
                    EXPECT_TRUE(Control(w, DecryptRunTraits.firstScreen)->isEnabled());
                    // The letter comes back as 16 bytes, its 13 and three zeros, while NOTES comes
                    // back exactly as it was.
                    EXPECT_EQ(ReadBytes(files / "letter.txt"), Padded(letter));
                    EXPECT_EQ(ReadBytes(files / "NOTES"), notes);
                    EXPECT_NE(ReadText(start / "DecrLog.log")
                                  .value_or("")
                                  .find("the file was succesfully decrypted!"),
                              std::string::npos);
                    Click(w, CommandCancel);
                })},
        [&] { exitCode = RunProgramFromMainMenu(); });
    // Leaves the scratch folder before QTemporaryDir removes it at the end of the test. No ASSERT
    // stands between the change of folder and this line, so it is not skipped by a failed check.
    fs::current_path(before);
    EXPECT_EQ(problems, "");
    EXPECT_EQ(exitCode, 0);
    for (const auto& entry : fs::directory_iterator(files)) {
        // Searching backwards from position 0 can match only at the start of a name, so this
        // checks that no file beginning with Temporary is left beside the results.
        EXPECT_NE(entry.path().filename().string().rfind("Temporary", 0), 0u) << entry.path();
    }
}

} // namespace

} // namespace corvane
