// Files dropped on the file choice pages, through the real page loop over real folders:
// a drop counts as the dialog's choice would, with the same layout and the same refusals,
// and no other page takes one.
#include "app/file_choice_pages.h"
#include "app/key_production_page.h"
#include "app/main_menu_page.h"
#include "app/page_templates.h"
#include "app/run_pages.h"
#include "app/run_slots.h"
#include "app/wizard_slots.h"
#include "tests/app/wizard_test_support.h"

#include <cerrno>
#include <cstring>

namespace corvane::test {
namespace {

const std::string Uri = "file://";

// Takes a byte count because a layout holds NULs between and after its names; reading the buffer
// as a C string would stop at the first and leave the rest unchecked.
std::string Selection(std::size_t bytes) {
    return std::string(FileSelection, bytes);
}

// Holds the files the drops name and runs one choice page per call, so a test can loop over cases
// within one process.
class FileDropTest : public WizardTest {
protected:
    FileDropTest() {
        for (const char* name : {"a", "b", "with space"}) {
            WriteText(files / name, "content");
        }
        std::filesystem::create_directory(files / "sub");
        WriteText(files / "sub/c", "content");
    }

    // From the main menu onto the choice page, the steps there, then Cancel.
    int OnChoicePage(const FileChoiceTraits& page, Steps steps) {
        // The current folder, the wizard state and armed faults outlive a run, and a drop that is
        // taken changes the current folder. Each call therefore starts them afresh. NameOffset is
        // not reset here: a caller that loops has to clear it, or the page would open with the
        // previous case's choice.
        ResetFileFaults();
        std::filesystem::current_path(start.Path());
        WizardState = MainMenuState;
        // The whole script has to be queued before RunWizard, which plays it; the closing Escape
        // is what lets the run end.
        backend.Queue(
            Join({page.templateId == EncryptChoicePageId ? ToEncryptChoice() : ToDecryptChoice(),
                  std::move(steps),
                  {Escape()}}));
        return RunWizard();
    }

    // The two buttons are always opposite: choosing is open until there is a choice, going on only
    // after it. The step keeps a reference to `page`, so the traits must live until the script has
    // run.
    static ScriptStep ExpectChosen(const FileChoiceTraits& page, bool chosen) {
        return Look([&page, chosen](const ScriptedPage& open) {
            EXPECT_EQ(open.Enabled(page.choose), !chosen);
            EXPECT_EQ(open.Enabled(page.nextStep), chosen);
        });
    }
};

TEST_F(FileDropTest, ADropIsTakenAsTheDialogsChoiceWouldBe) {
    // Two NULs end a layout, one for the last name and one for the list. With the folder "/t", one
    // file gives "/t/a" and two NULs, while several give "/t", "b", "a", each ended by a NUL, and
    // one more. Names keep the order of the drop, and the host "localhost" counts as this
    // computer.
    const struct {
        const char* what;
        std::vector<std::string> uris;
        std::string layout;
    } cases[] = {
        {"one file: its full path", {Uri + (files / "a")}, files / "a" + '\0' + '\0'},
        {"several, one of them twice: the folder, then each name once",
         {Uri + (files / "b"), "file://localhost" + (files / "a"), Uri + (files / "b")},
         files.Path() + '\0' + "b" + '\0' + "a" + '\0' + '\0'},
        {"an escaped name", {Uri + (files / "with%20space")}, files / "with space" + '\0' + '\0'},
    };
    for (const FileChoiceTraits* page : {&EncryptChoiceTraits, &DecryptChoiceTraits}) {
        for (const auto& test : cases) {
            SCOPED_TRACE(test.what);
            // Filled with a letter, the buffer has no zeros left over, so the terminators compared
            // below must have been written by the drop.
            std::memset(FileSelection, 'z', FileSelectionSize);
            NameOffset = 0;
            EXPECT_EQ(
                OnChoicePage(*page, {Drop(test.uris), ExpectChosen(*page, true),
                                     Look([&](const ScriptedPage&) {
                                         EXPECT_EQ(Selection(test.layout.size()), test.layout);
                                         // One past the folder is right for both layouts: with
                                         // "/t" it is 3, the "a" of "/t/a" after the slash, or the
                                         // "b" after the folder's NUL.
                                         EXPECT_EQ(NameOffset, files.Path().size() + 1);
                                         EXPECT_STREQ(SelectionDirectory, files.Path().c_str());
                                         EXPECT_EQ(std::filesystem::current_path(), files.Path());
                                     }),
                                     // The choice stands: a second drop is not taken.
                                     Drop({Uri + (files / "with%20space")}),
                                     ExpectChosen(*page, true), Look([&](const ScriptedPage&) {
                                         // The second drop names another file, so an unchanged
                                         // layout shows that it was not added or put in place of
                                         // the first.
                                         EXPECT_EQ(Selection(test.layout.size()), test.layout);
                                     })}),
                0);
        }
    }
    EXPECT_TRUE(backend.MessageBoxes().empty());
    // Two pages times three cases, with one note for each second drop; a first drop that was not
    // taken would raise the count.
    ASSERT_EQ(backend.Notes().size(), 6u) << Notes();
    for (const auto& note : backend.Notes()) {
        EXPECT_EQ(note.what, "drop: the page takes no drops");
    }
}

// Each case drops something unacceptable, checks that nothing was chosen, then drops a good file
// on the same open page.
TEST_F(FileDropTest, ARefusedDropTellsWhyAndLeavesThePageReadyForAnother) {
    const std::string folderName = std::filesystem::path(files.Path()).filename().string();
    std::vector<std::string> crowd;
    // Ten names of 171 bytes and twenty of 172 make 5150 bytes, over the limit of 5000 before
    // folder or separators are counted. Each name still fits the 255 bytes Linux file systems
    // commonly allow.
    for (int index = 0; index < 30; ++index) {
        const std::string name = std::to_string(index) + std::string(170, 'n');
        WriteText(files / name, "content");
        crowd.push_back(Uri + (files / name));
    }
    // One more than the 260 characters the message allows, so the case sits right at the limit.
    const std::string deep = FolderOfLength(files.Path(), 261);
    WriteText(deep + "/x", "content");
    WriteText(files / "locked", "content");
    using std::filesystem::perms;
    // Leaves no write bit at all. For root, access() would still grant writing, so this refusal
    // cannot rest on MayWrite alone.
    std::filesystem::permissions(files / "locked",
                                 perms::owner_read | perms::group_read | perms::others_read);
    // Rows without faults are refused for what is really on the disk; the others need an armed
    // fault to fail. `message` is a part of the text shown, not the whole.
    const struct {
        const char* what;
        std::vector<std::string> uris;
        std::vector<FileFault> faults;
        std::string message;
    } cases[] = {
        {"files of two folders",
         {Uri + (files / "a"), Uri + (files / "sub/c")},
         {},
         "The chosen files are not all in one folder.\nChoose files of one folder."},
        {"a folder",
         {Uri + (files / "a"), Uri + (files / "sub")},
         {},
         files / "sub" + "\nThis is a folder, so it cannot be rewritten."},
        {"a file of another computer",
         {"http://example.org/a.txt"},
         {},
         "http://example.org/a.txt\nThis is not a file on this computer"},
        {"a file that is gone", {Uri + (files / "gone")}, {}, "This file does not exist"},
        {"a read-only file",
         {Uri + (files / "a"), Uri + (files / "b")},
         {{FileCall::WriteAccess, 1, EACCES, "/b"}},
         "b\nThis file is read-only, so it cannot be rewritten.\nChoose files you may change."},
        {"a file its owner may not write, whoever runs the program",
         {Uri + (files / "locked")},
         {},
         "locked\nThis file is read-only, so it cannot be rewritten."},
        {"a write-protected folder",
         {Uri + (files / "a")},
         {{FileCall::WriteAccess, 1, EROFS, "/" + folderName}},
         "\nThis folder is write-protected, so its files cannot be rewritten."},
        {"names over 5000 bytes", crowd, {}, "need more than 5000 bytes"},
        {"a folder over 260 characters",
         {Uri + deep + "/x"},
         {},
         "The path of this folder is longer than 260 characters."},
        {"a folder that cannot be made current",
         {Uri + (files / "a")},
         {{FileCall::SetCurrentDirectory, 1, ENOENT, ""}},
         "\nThis folder cannot be opened: No such file or directory."},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.what);
        // Boxes pile up in the backend over the cases, so each case counts from where the last one
        // ended.
        const std::size_t boxes = backend.MessageBoxes().size();
        backend.QueueAnswers({AnswerOk});
        EXPECT_EQ(
            OnChoicePage(EncryptChoiceTraits,
                         {Meanwhile([&] {
                              // Armed from inside the script because OnChoicePage clears all
                              // faults before it starts; armed earlier, they would be gone by the
                              // time of the drop.
                              for (const FileFault& fault : test.faults) {
                                  ArmFileFault(fault);
                              }
                          }),
                          Drop(test.uris), ExpectChosen(EncryptChoiceTraits, false),
                          Look([&](const ScriptedPage&) {
                              // A refusal must leave no half-made choice: neither an offset nor a
                              // changed current folder, even when the files were refused late.
                              EXPECT_EQ(NameOffset, 0);
                              EXPECT_EQ(std::filesystem::current_path(), start.Path());
                          }),
                          Meanwhile([] { ResetFileFaults(); }), Drop({Uri + (files / "a")}),
                          ExpectChosen(EncryptChoiceTraits, true), Look([&](const ScriptedPage&) {
                              // Proves the page recovered. The step after it clears the offset, so
                              // the next case again opens with nothing chosen.
                              EXPECT_EQ(NameOffset, files.Path().size() + 1);
                          }),
                          Meanwhile([] { NameOffset = 0; })}),
            0);
        // Exactly one box per refusal; the good drop that follows adds none. The assertion also
        // guards the back() below.
        ASSERT_EQ(backend.MessageBoxes().size(), boxes + 1);
        const ShownMessageBox& box = backend.MessageBoxes().back();
        EXPECT_EQ(box.ownerTemplateId, EncryptChoicePageId);
        EXPECT_EQ(box.caption, "Error!");
        EXPECT_EQ(box.style, MessageOk);
        EXPECT_NE(box.text.find(test.message), std::string::npos) << box.text;
    }
    ExpectCleanScript();
}

TEST_F(FileDropTest, DroppedFilesAreRewrittenByTheRunThatFollows) {
    const std::string plain = PatternText(21, 7);
    WriteText(files / "a", plain);
    // The choice made by the drop has to survive the change from the choice page to the run page,
    // where the key is typed as hexadecimal text.
    backend.Queue(
        Join({ToDecryptChoice(),
              {Drop({Uri + (files / "a"), Uri + (files / "with%20space")}),
               Press(DecryptChoiceTraits.nextStep), Type(DecryptRunTraits.keyEdit, "8F3A1C27"),
               Press(DecryptRunTraits.runButton), Escape()}}));
    EXPECT_EQ(RunWizard(), 0);
    const std::string decrypted = "Status: the file was succesfully decrypted!";
    // The drop made the files' folder current, yet the log belongs in the folder the program
    // started in. Its lines follow the order of the drop.
    EXPECT_EQ(ReadText(start / "DecrLog.log"),
              ExpectedLine(files / "a", decrypted) + ExpectedLine(files / "with space", decrypted));
    EXPECT_EQ(ReadText(files / "a"), Transformed(plain, 0x8F3A1C27));
    ExpectCleanScript();
}

TEST_F(FileDropTest, NoOtherPageTakesADrop) {
    const std::vector<std::string> uris = {Uri + (files / "a")};
    // Four drops, one on each page that is not a choice page; the last falls while the About box
    // is open over the run page.
    backend.Queue(Join(
        {{Drop(uris)},
         ToKeyPage(),
         {Drop(uris), Press(KeyPageProduce), Press(KeyPageFirstScreen)},
         ToEncryptRun(),
         {Drop(uris), Press(EncryptRunTraits.about), Drop(uris), Press(CommandOk), Escape()}}));
    // The run page is reached through the file dialog, which answers with "b", so that a real
    // choice exists for the later drops to disturb.
    backend.QueueOpenFile(Choice(files.Path(), {"b"}));
    EXPECT_EQ(RunWizard(), 0);
    std::vector<int> pages;
    for (const auto& note : backend.Notes()) {
        EXPECT_EQ(note.what, "drop: the page takes no drops");
        pages.push_back(note.templateId);
    }
    // The notes come in script order, and the last one names the About box rather than the page
    // beneath it.
    EXPECT_EQ(pages, (std::vector<int>{MainMenuPageId, KeyProductionPageId, EncryptRunPageId,
                                       AboutBoxId}));
    // Still the dialog's file: the drops of "a" on the run page and the About box did not replace
    // it.
    EXPECT_STREQ(FileSelection + NameOffset, "b");
}

} // namespace
} // namespace corvane::test
