// The file choice and run pages, through the real page loop over real folders: what
// lands on disk, in the logs and in the slots, and what the user is told.
#include "app/file_choice_pages.h"
#include "app/main_menu_page.h"
#include "app/page_templates.h"
#include "app/run_pages.h"
#include "app/run_slots.h"
#include "app/wizard_slots.h"
#include "key/cipher_key.h"
#include "tests/app/wizard_test_support.h"
#include "tests/support/scoped_run_workers.h"
#include "transform/block_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace corvane::test {
namespace {

constexpr CipherKey Key = 0x8F3A1C27;
const std::string KeyText = "8F3A1C27";
const std::string Encrypted = "Status: the file was succesfully encrypted!";
const std::string Decrypted = "Status: the file was succesfully decrypted!";
const std::string Unreadable = "Status: Error! Couldn't read the file.";

std::string CurrentDirectory() {
    return std::filesystem::current_path().string();
}

// The steps to the run page of `page` from the main menu.
Steps ToRun(const RunPageTraits& page) {
    return page.templateId == EncryptRunPageId ? ToEncryptRun() : ToDecryptRun();
}

// The page is ready for another try: nothing run, the focus back in the key edit.
ScriptStep ExpectReady(const RunPageTraits& page, const std::string& typed) {
    return Look([&page, typed](const ScriptedPage& open) {
        EXPECT_EQ(open.Template().id, page.templateId);
        EXPECT_TRUE(open.Enabled(page.runButton));
        EXPECT_FALSE(open.Enabled(page.firstScreen));
        EXPECT_EQ(open.FocusId(), page.keyEdit);
        EXPECT_EQ(open.Text(page.keyEdit), typed);
        EXPECT_EQ(RunLog, InvalidFileHandle);
    });
}

ScriptStep ExpectDone(const RunPageTraits& page) {
    return Look([&page](const ScriptedPage& open) {
        EXPECT_FALSE(open.Enabled(page.runButton));
        EXPECT_TRUE(open.Enabled(page.firstScreen));
        EXPECT_EQ(KeySlot, 0u);
    });
}

struct Sample {
    std::string name;
    std::string plain;
};

using RunPagesTest = WizardTest;

TEST_F(RunPagesTest, EncryptThenDecryptRewritesEveryFileAndLogsALineForEach) {
    const std::vector<Sample> samples = {
        {"letter.txt", PatternText(13, 1)}, {"empty", ""},
        {"block", PatternText(16, 2)},      {"big", PatternText(MaxFileSize + 1, 3)},
        {"fails", PatternText(20, 4)},
    };
    std::vector<std::string> names;
    for (const auto& sample : samples) {
        WriteText(files / sample.name, sample.plain);
        names.push_back(sample.name);
    }
    // "fails" cannot be read, in either run.
    ArmFileFault({FileCall::Read, 1, EIO, "/fails"});
    ArmFileFault({FileCall::Read, 2, EIO, "/fails"});
    backend.QueueOpenFile(Choice(files.Path(), names));
    backend.QueueOpenFile(Choice(files.Path(), names));

    // The run between the cursors: the key parsed and the log open while the wait cursor
    // shows; the log complete and closed, and the key gone, by the time the arrow comes
    // back.
    std::vector<std::string> logAtArrow;
    backend.Observe([&](const std::string& entry) {
        if (entry == "cursor wait") {
            EXPECT_EQ(KeySlot, Key);
            EXPECT_NE(RunLog, InvalidFileHandle);
        } else if (entry == "idle") {
            // The key stays for the length of the run.
            EXPECT_EQ(KeySlot, Key);
        } else if (entry == "cursor arrow") {
            EXPECT_EQ(KeySlot, 0u);
            EXPECT_EQ(RunLog, InvalidFileHandle);
            const char* log = logAtArrow.empty() ? "EncrLog.log" : "DecrLog.log";
            logAtArrow.push_back(ReadText(start / log).value_or("none"));
        }
    });
    const auto backHome = Look([&](const ScriptedPage& menu) {
        EXPECT_EQ(menu.Template().id, MainMenuPageId);
        EXPECT_TRUE(menu.Checked(ProduceKeyChoice));
        EXPECT_FALSE(menu.Checked(EncryptFilesChoice));
        EXPECT_EQ(CurrentDirectory(), start.Path());
    });
    backend.Queue(Join({
        ToEncryptRun(),
        {Type(EncryptRunTraits.keyEdit, KeyText), Press(EncryptRunTraits.runButton),
         ExpectDone(EncryptRunTraits), Look([](const ScriptedPage& page) {
             EXPECT_EQ(page.Text(EncryptRunTraits.keyEdit), KeyText);
         }),
         Press(EncryptRunTraits.runButton), Press(EncryptRunTraits.firstScreen), backHome},
        ToDecryptRun(),
        // Small letters are as good as capitals.
        {Type(DecryptRunTraits.keyEdit, "8f3a1c27"), Press(DecryptRunTraits.runButton),
         ExpectDone(DecryptRunTraits), Press(DecryptRunTraits.firstScreen), backHome, Escape()},
    }));
    EXPECT_EQ(RunWizard(), 0);
    EXPECT_EQ(
        ShownIds(backend),
        (std::vector<int>{MainMenuPageId, EncryptChoicePageId, EncryptRunPageId, MainMenuPageId,
                          DecryptChoicePageId, DecryptRunPageId, MainMenuPageId}));

    std::string encryptLog, decryptLog;
    for (const auto& sample : samples) {
        const bool readable = sample.name != "big" && sample.name != "fails";
        const std::string path = files / sample.name;
        encryptLog += ExpectedLine(path, readable ? Encrypted : Unreadable);
        decryptLog += ExpectedLine(path, readable ? Decrypted : Unreadable);
        // Decryption gives the content back with the zero bytes that filled its last
        // block; what could not be read is untouched.
        std::string expected = sample.plain;
        if (readable) {
            expected.resize((expected.size() + 7) / 8 * 8, '\0');
        }
        EXPECT_EQ(ReadText(path), expected) << sample.name;
    }
    EXPECT_EQ(ReadText(start / "EncrLog.log"), encryptLog);
    EXPECT_EQ(ReadText(start / "DecrLog.log"), decryptLog);
    EXPECT_EQ(logAtArrow, (std::vector<std::string>{encryptLog, decryptLog}));
    // Logs in the start folder only; no temporary file left beside the chosen ones.
    EXPECT_EQ(Listing(start.Path()), (std::vector<std::string>{"DecrLog.log", "EncrLog.log"}));
    std::sort(names.begin(), names.end());
    EXPECT_EQ(Listing(files.Path()), names);

    EXPECT_TRUE(backend.MessageBoxes().empty());
    EXPECT_EQ(backend.Cursors(),
              (std::vector<Cursor>{Cursor::Wait, Cursor::Arrow, Cursor::Wait, Cursor::Arrow}));
    const auto& trace = backend.Trace();
    const auto run = std::find(trace.begin(), trace.end(), "press 1020");
    ASSERT_GE(trace.end() - run, 12);
    EXPECT_EQ(
        std::vector<std::string>(run, run + 12),
        (std::vector<std::string>{"press 1020", "cursor wait", "busy", "progress 0", "progress 1",
                                  "idle", "progress off", "cursor arrow", "enable 1021 on",
                                  "enable 1020 off", "notify Encryption finished",
                                  "announce Encryption finished. 3 files encrypted, 2 failed."}));
    // A screen reader hears the end of each run from its page, with the same counts.
    std::vector<std::string> runsSaid;
    for (const ScriptedAnnouncement& said : backend.Announcements()) {
        if (said.templateId == EncryptRunPageId || said.templateId == DecryptRunPageId) {
            runsSaid.push_back(said.text);
        }
    }
    EXPECT_EQ(runsSaid,
              (std::vector<std::string>{"Encryption finished. 3 files encrypted, 2 failed.",
                                        "Decryption finished. 3 files decrypted, 2 failed."}));
    // The page stays silent; the desktop hears how each run went and where its log is,
    // and offers to open it.
    ASSERT_EQ(backend.Notifications().size(), 2u);
    EXPECT_EQ(backend.Notifications()[0].body,
              "3 files encrypted, 2 failed.\nRun log: " + start.Path() + "/EncrLog.log");
    EXPECT_EQ(backend.Notifications()[1].summary, "Decryption finished");
    EXPECT_EQ(backend.Notifications()[1].body,
              "3 files decrypted, 2 failed.\nRun log: " + start.Path() + "/DecrLog.log");
    for (const auto& [shown, log] : {std::pair{backend.Notifications()[0], "/EncrLog.log"},
                                     std::pair{backend.Notifications()[1], "/DecrLog.log"}}) {
        EXPECT_EQ(shown.offerLabel, "Open the log");
        EXPECT_EQ(shown.offerPath, start.Path() + log);
    }
    // A selection runs once per visit: the second press found the button disabled.
    ASSERT_EQ(backend.Notes().size(), 1u) << Notes();
    EXPECT_EQ(backend.Notes()[0].controlId, EncryptRunTraits.runButton);
    EXPECT_EQ(backend.Notes()[0].what, "press: disabled");
}

// A log line that cannot be written stops the run before the next file, and the page
// says what is done and what is left; a log that cannot be flushed at the end is told too.
TEST_F(RunPagesTest, ALogThatCannotBeWrittenStopsTheRunAndThePageSaysWhatIsLeft) {
    // Which files have begun when a line fails depends on how many run at once, and in
    // one group: one here, so that the page's texts are known; several in the batch run's
    // own tests.
    const ScopedRunWorkers oneAtATime(1);
    const ScopedRunGroupFiles fileByFile(1);
    struct LogCase {
        const RunPageTraits* page;
        FileFault fault;
        int processed; // of the three files
        std::string message;
        std::string counts; // the notification's, of the lines written or tried
    };
    const std::vector<LogCase> cases = {
        {&EncryptRunTraits,
         {FileCall::Write, 2, ENOSPC, "EncrLog.log"},
         2,
         "EncrLog.log could not be written, so the run stopped after b. The files after b were "
         "left as they were; b and the files before it were processed.",
         "2 files encrypted, 0 failed, then the log could not be written."},
        {&DecryptRunTraits,
         {FileCall::Write, 3, EIO, "DecrLog.log"},
         3,
         "DecrLog.log could not be written. Every file was processed, but the log may be "
         "incomplete.",
         "3 files decrypted, 0 failed, then the log could not be written."},
        {&DecryptRunTraits,
         {FileCall::FlushFile, 1, EIO, "DecrLog.log"},
         3,
         "DecrLog.log could not be written. Every file was processed, but the log may be "
         "incomplete.",
         "3 files decrypted, 0 failed, then the log could not be written."},
    };
    const std::vector<std::string> names = {"a", "b", "c"};
    for (const LogCase& c : cases) {
        SCOPED_TRACE(c.message);
        const std::size_t shownBefore = backend.MessageBoxes().size();
        WizardState = MainMenuState;
        ResetFileFaults();
        for (unsigned i = 0; i < names.size(); ++i) {
            WriteText(files / names[i], PatternText(20, i));
        }
        std::filesystem::remove(start / c.page->logName);
        ArmFileFault(c.fault);
        backend.QueueOpenFile(Choice(files.Path(), names));
        backend.Queue(Join({ToRun(*c.page),
                            {Type(c.page->keyEdit, KeyText), Press(c.page->runButton),
                             ExpectDone(*c.page), Escape()}}));
        backend.QueueAnswers({AnswerOk});
        EXPECT_EQ(RunWizard(), 0);
        ASSERT_EQ(backend.MessageBoxes().size(), shownBefore + 1);
        const ShownMessageBox& shown = backend.MessageBoxes().back();
        EXPECT_EQ(shown.ownerTemplateId, c.page->templateId);
        EXPECT_EQ(shown.text, c.message);
        EXPECT_EQ(shown.caption, "Error!");
        EXPECT_EQ(shown.style, MessageOk);
        // The end is still said, with the stop, once the message has been read.
        const auto& trace = backend.Trace();
        const auto told = std::find(trace.rbegin(), trace.rend(), "message Error! " + c.message);
        ASSERT_NE(told, trace.rend());
        const auto said = std::find_if(trace.rbegin(), told, [](const std::string& entry) {
            return entry.rfind("announce ", 0) == 0;
        });
        ASSERT_NE(said, told);
        EXPECT_TRUE(said->ends_with(" failed, then the log could not be written.")) << *said;
        for (int i = 0; i < 3; ++i) {
            const std::string plain = PatternText(20, static_cast<unsigned>(i));
            EXPECT_EQ(ReadText(files / names[i]), i < c.processed ? Transformed(plain, Key) : plain)
                << names[i];
        }
        EXPECT_EQ(RunLog, InvalidFileHandle);
        ASSERT_FALSE(backend.Notifications().empty());
        EXPECT_EQ(backend.Notifications().back().body,
                  c.counts + "\nRun log: " + start.Path() + "/" + c.page->logName);
    }
    ExpectCleanScript();
}

// The chosen folder is held from the choice on: swapped for a link to another folder
// before the run, it is still where the files are rewritten.
TEST_F(RunPagesTest, TheRunStaysInTheChosenFolderWhenItsPathIsSwapped) {
    const std::string plain = PatternText(30, 7);
    ScratchFolder elsewhere;
    const std::string chosen = files / "chosen";
    const std::string moved = files / "moved";
    std::filesystem::create_directory(chosen);
    WriteText(chosen + "/doc", plain);
    WriteText(elsewhere / "doc", plain);
    backend.QueueOpenFile(Choice(chosen, {"doc"}));
    backend.Queue(
        Join({ToEncryptRun(),
              {Look([](const ScriptedPage&) { EXPECT_NE(SelectionFolder, InvalidFolderHandle); }),
               Meanwhile([&] {
                   std::filesystem::rename(chosen, moved);
                   std::filesystem::create_directory_symlink(elsewhere.Path(), chosen);
               }),
               Type(EncryptRunTraits.keyEdit, KeyText), Press(EncryptRunTraits.runButton),
               ExpectDone(EncryptRunTraits), Press(EncryptRunTraits.firstScreen), Escape()}}));
    EXPECT_EQ(RunWizard(), 0);
    EXPECT_EQ(SelectionFolder, InvalidFolderHandle) << "dropped with the selection";
    EXPECT_EQ(ReadText(moved + "/doc"), Transformed(plain, Key));
    EXPECT_EQ(ReadText(elsewhere / "doc"), plain);
    EXPECT_EQ(ReadText(start / "EncrLog.log"), ExpectedLine(chosen + "/doc", Encrypted));
    ExpectCleanScript();
}

TEST_F(RunPagesTest, OneChosenFileIsHandedOnAsItsFullPath) {
    const std::string plain = PatternText(21, 5);
    WriteText(files / "only.bin", plain);
    backend.QueueOpenFile(Choice(files.Path(), {"only.bin"}));
    const std::string fullPath = files / "only.bin";
    backend.Queue(Join({
        ToEncryptChoice(),
        {Press(EncryptChoiceTraits.choose), Look([&](const ScriptedPage& page) {
             EXPECT_EQ(std::string(FileSelection, fullPath.size() + 2),
                       fullPath + std::string(2, '\0'));
             EXPECT_EQ(NameOffset, files.Path().size() + 1);
             EXPECT_STREQ(SelectionDirectory, files.Path().c_str());
             EXPECT_TRUE(page.Enabled(EncryptChoiceTraits.nextStep));
             EXPECT_FALSE(page.Enabled(EncryptChoiceTraits.choose));
         }),
         Press(EncryptChoiceTraits.nextStep), Look([](const ScriptedPage&) {
             // Every event of the choice page cleared the first byte; the names are intact.
             EXPECT_EQ(FileSelection[0], '\0');
             EXPECT_STREQ(FileSelection + NameOffset, "only.bin");
         }),
         Type(EncryptRunTraits.keyEdit, KeyText), Press(EncryptRunTraits.runButton),
         ExpectDone(EncryptRunTraits), Escape()},
    }));
    EXPECT_EQ(RunWizard(), 0);
    EXPECT_EQ(ReadText(fullPath), Transformed(plain, Key));
    EXPECT_EQ(ReadText(start / "EncrLog.log"), ExpectedLine(fullPath, Encrypted));
    ASSERT_EQ(backend.OpenFileCalls().size(), 1u);
    EXPECT_STREQ(backend.OpenFileCalls()[0].fileTitle, "only.bin");
    ExpectCleanScript();
}

// What the user did during a run reaches the page once it is done: another press of the
// run button (disabled by then) runs nothing a second time, and Cancel, Escape or Close
// behind it still ends the program.
struct AfterRunCase {
    const char* name;
    Steps meanwhile;
    ScriptStep (*ender)();
    bool pressesRun;
};

class AfterTheRun : public WizardTest, public ::testing::WithParamInterface<AfterRunCase> {};

TEST_P(AfterTheRun, CancelEscapeOrCloseEndTheProgramWhateverCameBefore) {
    const std::string plain = PatternText(40, 3);
    WriteText(files / "a", plain);
    backend.QueueOpenFile(Choice(files.Path(), {"a"}));
    backend.Queue(Join({ToEncryptRun(),
                        {Type(EncryptRunTraits.keyEdit, KeyText), Press(EncryptRunTraits.runButton),
                         ExpectDone(EncryptRunTraits)},
                        GetParam().meanwhile,
                        {GetParam().ender()}}));
    EXPECT_EQ(RunWizard(), 0);
    EXPECT_EQ(WizardState, 0);
    EXPECT_EQ(ShownIds(backend),
              (std::vector<int>{MainMenuPageId, EncryptChoicePageId, EncryptRunPageId}));
    EXPECT_EQ(ReadText(files / "a"), Transformed(plain, Key)); // rewritten once
    std::vector<std::string> notes;
    for (const auto& note : backend.Notes()) {
        notes.push_back(note.what);
    }
    EXPECT_EQ(notes, GetParam().pressesRun ? std::vector<std::string>{"press: disabled"}
                                           : std::vector<std::string>{});
    EXPECT_EQ(backend.StepsLeft(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Ways, AfterTheRun,
    ::testing::Values(
        AfterRunCase{"RunAgainThenCancel",
                     {Press(EncryptRunTraits.runButton)},
                     [] { return Press(CommandCancel); },
                     true},
        AfterRunCase{"RunAgainThenClose", {Press(EncryptRunTraits.runButton)}, Close, true},
        AfterRunCase{
            "TypedThenEscape", {Type(EncryptRunTraits.keyEdit, "12345678")}, Escape, false}),
    [](const auto& param) { return std::string(param.param.name); });

// What the user does while the run goes on waits for it: no handler runs beside the run
// (Cancel's would let the chosen folder go under it), then each action is taken in order,
// except that Cancel or Escape among them ends the program alone.
struct DuringRunCase {
    const char* name;
    Steps whileBusy;
    Steps after; // on the page the waiting actions led to
    std::vector<int> pages;
    std::vector<std::string> notes;
};

class DuringTheRun : public WizardTest, public ::testing::WithParamInterface<DuringRunCase> {};

TEST_P(DuringTheRun, ActionsWaitForTheRunAndThenTakeEffectInOrder) {
    std::vector<std::string> names;
    for (int index = 0; index < 40; ++index) {
        names.push_back("f" + std::to_string(index));
        WriteText(files / names.back(), PatternText(100, index));
    }
    backend.QueueOpenFile(Choice(files.Path(), names));
    backend.QueueWhileBusy(GetParam().whileBusy);
    backend.Queue(
        Join({ToEncryptRun(),
              {Type(EncryptRunTraits.keyEdit, KeyText), Press(EncryptRunTraits.runButton)},
              GetParam().after}));
    EXPECT_EQ(RunWizard(), 0);
    EXPECT_EQ(ShownIds(backend), GetParam().pages);
    std::string log;
    for (int index = 0; index < 40; ++index) {
        const std::string path = files / names[static_cast<std::size_t>(index)];
        EXPECT_EQ(ReadText(path), Transformed(PatternText(100, index), Key)) << path; // once
        log += ExpectedLine(path, Encrypted);
    }
    EXPECT_EQ(ReadText(start / "EncrLog.log"), log);
    // Between busy and idle the page only showed progress and held the actions.
    const auto& trace = backend.Trace();
    const auto busy = std::find(trace.begin(), trace.end(), "busy");
    const auto idle = std::find(busy, trace.end(), "idle");
    ASSERT_NE(idle, trace.end());
    std::size_t waiting = 0;
    for (auto entry = busy + 1; entry != idle; ++entry) {
        if (entry->rfind("wait ", 0) == 0) {
            ++waiting;
        } else {
            EXPECT_EQ(entry->rfind("progress ", 0), 0u) << *entry;
        }
    }
    EXPECT_EQ(waiting, GetParam().whileBusy.size());
    std::vector<std::string> notes;
    for (const auto& note : backend.Notes()) {
        notes.push_back(note.what);
    }
    EXPECT_EQ(notes, GetParam().notes);
    EXPECT_EQ(backend.StepsLeft(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Ways, DuringTheRun,
    ::testing::Values(DuringRunCase{"CancelThenRunAgain",
                                    {Press(CommandCancel), Press(EncryptRunTraits.runButton)},
                                    {},
                                    {MainMenuPageId, EncryptChoicePageId, EncryptRunPageId},
                                    {}},
                      // Taken in order once the run is over: the run button, disabled by then, runs
                      // nothing; First Screen leads back.
                      DuringRunCase{
                          "RunAgainThenFirstScreen",
                          {Press(EncryptRunTraits.runButton), Press(EncryptRunTraits.firstScreen)},
                          {Escape()},
                          {MainMenuPageId, EncryptChoicePageId, EncryptRunPageId, MainMenuPageId},
                          {"press: disabled"}},
                      DuringRunCase{"FirstScreenThenEscape",
                                    {Press(EncryptRunTraits.firstScreen), Escape()},
                                    {},
                                    {MainMenuPageId, EncryptChoicePageId, EncryptRunPageId},
                                    {}}),
    [](const auto& param) { return std::string(param.param.name); });

struct RefusalCase {
    const char* name;
    const RunPageTraits* page;
    std::string typed;
    const char* message; // none: the text is a good key
};

class KeyRefusal : public WizardTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(KeyRefusal, RefusesAKeyTextThatIsNotEightDigits) {
    const RefusalCase& refusal = GetParam();
    const RunPageTraits& page = *refusal.page;
    const std::string plain = PatternText(12, 6);
    WriteText(files / "file", plain);
    backend.QueueOpenFile(Choice(files.Path(), {"file"}));
    constexpr CipherKey Earlier = 0x0BADC0DE;
    backend.Queue(Join({
        ToRun(page),
        {Meanwhile([] { KeySlot = Earlier; }), Type(page.keyEdit, refusal.typed),
         Press(page.runButton)},
    }));
    if (refusal.message != nullptr) {
        backend.Queue({ExpectReady(page, refusal.typed), Look([&](const ScriptedPage&) {
                           // The start folder was made current before the key was read.
                           EXPECT_EQ(CurrentDirectory(), start.Path());
                           EXPECT_TRUE(Listing(start.Path()).empty());
                           EXPECT_EQ(ReadText(files / "file"), plain);
                           if (std::string(refusal.message) == "Wrong password length!") {
                               EXPECT_EQ(KeySlot, Earlier);
                           }
                       }),
                       // Still ready: a good key runs.
                       Type(page.keyEdit, KeyText), Press(page.runButton)});
    }
    backend.Queue({ExpectDone(page), Escape()});
    backend.QueueAnswers({AnswerOk});
    EXPECT_EQ(RunWizard(), 0);

    EXPECT_EQ(ReadText(files / "file"), Transformed(plain, Key));
    EXPECT_TRUE(ReadText(start / page.logName).has_value());
    if (refusal.message == nullptr) {
        EXPECT_TRUE(backend.MessageBoxes().empty());
        EXPECT_EQ(backend.AnswersLeft(), 1u);
        return;
    }
    ASSERT_EQ(backend.MessageBoxes().size(), 1u);
    const ShownMessageBox& shown = backend.MessageBoxes()[0];
    EXPECT_EQ(shown.ownerTemplateId, page.templateId);
    EXPECT_EQ(shown.text, refusal.message);
    EXPECT_EQ(shown.caption, "Error!");
    EXPECT_EQ(shown.style, MessageOk);
    ExpectCleanScript();
}

constexpr const char* WrongLength = "Wrong password length!";
constexpr const char* Invalid = "Password is invalid!";

INSTANTIATE_TEST_SUITE_P(
    Texts, KeyRefusal,
    ::testing::Values(
        RefusalCase{"Empty", &EncryptRunTraits, "", WrongLength},
        RefusalCase{"Seven", &EncryptRunTraits, "8F3A1C2", WrongLength},
        RefusalCase{"NineGoodFirstEight", &EncryptRunTraits, "8F3A1C270", WrongLength},
        RefusalCase{"ThirtyThree", &EncryptRunTraits, std::string(33, 'A'), WrongLength},
        // Only 33 characters are read, which is still not 8.
        RefusalCase{"Forty", &EncryptRunTraits, std::string(40, '1'), WrongLength},
        RefusalCase{"BlankBefore", &EncryptRunTraits, " 8F3A1C27", WrongLength},
        RefusalCase{"BlankAfter", &EncryptRunTraits, "8F3A1C27 ", WrongLength},
        RefusalCase{"BadCharacter", &EncryptRunTraits, "8F3A1G27", Invalid},
        RefusalCase{"BlankWithinEight", &EncryptRunTraits, "8F3A 1C2", Invalid},
        RefusalCase{"DecryptEmpty", &DecryptRunTraits, "", WrongLength},
        RefusalCase{"DecryptBadCharacter", &DecryptRunTraits, "zzzzzzzz", Invalid},
        RefusalCase{"LowerCaseAccepted", &EncryptRunTraits, "8f3a1c27", nullptr}),
    [](const auto& param) { return std::string(param.param.name); });

class LogCreation : public WizardTest, public ::testing::WithParamInterface<const RunPageTraits*> {
protected:
    // One chosen file, the run page reached and the key typed.
    void ReachRunPage(const RunPageTraits& page) {
        WriteText(files / "file", plain);
        backend.QueueOpenFile(Choice(files.Path(), {"file"}));
        backend.Queue(ToRun(page));
        backend.Queue({Type(page.keyEdit, KeyText)});
    }
    // The question, then perhaps the error, as the page asked them.
    void ExpectMessages(const RunPageTraits& page, const std::vector<std::string>& texts) {
        ASSERT_EQ(backend.MessageBoxes().size(), texts.size());
        for (std::size_t index = 0; index < texts.size(); ++index) {
            const ShownMessageBox& shown = backend.MessageBoxes()[index];
            EXPECT_EQ(shown.ownerTemplateId, page.templateId);
            EXPECT_EQ(shown.text, texts[index]);
            const bool question = texts[index] == page.replaceQuestion;
            EXPECT_EQ(shown.caption, question ? "Warning!" : "Error!");
            EXPECT_EQ(shown.style, question ? 0x34u : MessageOk);
        }
    }
    const std::string plain = PatternText(11, 7);
};

TEST_P(LogCreation, AnExistingLogIsKeptOnNoAndEmptiedOnYes) {
    const RunPageTraits& page = *GetParam();
    const std::string oldLog = std::string(600, 'x') + "\r\n";
    WriteText(start / page.logName, oldLog);
    ReachRunPage(page);
    backend.QueueAnswers({AnswerNo, AnswerYes});
    backend.Queue({Press(page.runButton), ExpectReady(page, KeyText),
                   Look([&](const ScriptedPage&) {
                       EXPECT_EQ(ReadText(start / page.logName), oldLog);
                       EXPECT_EQ(ReadText(files / "file"), plain);
                   }),
                   // Asked again, and this time replaced.
                   Press(page.runButton), ExpectDone(page), Escape()});
    EXPECT_EQ(RunWizard(), 0);
    ExpectMessages(page, {page.replaceQuestion, page.replaceQuestion});
    EXPECT_EQ(ReadText(files / "file"), Transformed(plain, Key));
    EXPECT_EQ(ReadText(start / page.logName),
              ExpectedLine(files / "file",
                           page.direction == RunDirection::Encrypt ? Encrypted : Decrypted));
    ExpectCleanScript();
}

// Where no log bears the name there is nothing to replace: a creation that fails for
// another reason is reported at once, each time, and never asked about.
TEST_P(LogCreation, ALogThatCannotBeCreatedIsReportedWithoutAQuestion) {
    const RunPageTraits& page = *GetParam();
    ArmFileFault({FileCall::Open, 1, EACCES, page.logName});
    ArmFileFault({FileCall::Open, 2, EROFS, page.logName});
    ReachRunPage(page);
    backend.QueueAnswers({AnswerOk, AnswerOk});
    backend.Queue({Press(page.runButton), ExpectReady(page, KeyText), Press(page.runButton),
                   ExpectReady(page, KeyText), Escape()});
    EXPECT_EQ(RunWizard(), 0);
    ExpectMessages(page, {page.creationFailure, page.creationFailure});
    EXPECT_TRUE(Listing(start.Path()).empty());
    EXPECT_EQ(ReadText(files / "file"), plain);
    ExpectCleanScript();
}

TEST_P(LogCreation, ASymbolicLinkAtTheLogNameIsNeverFollowed) {
    const RunPageTraits& page = *GetParam();
    // One link to a file that must stay as it is, one to a name that must stay free.
    WriteText(files / "victim", "keep");
    ASSERT_EQ(::symlink((files / "victim").c_str(), (start / page.logName).c_str()), 0);
    ASSERT_EQ(::symlink((files / "nothing").c_str(), (start / "other").c_str()), 0);
    ReachRunPage(page);
    backend.QueueAnswers({AnswerOk, AnswerOk});
    backend.Queue({Press(page.runButton), ExpectReady(page, KeyText), Meanwhile([&] {
                       std::filesystem::remove(start / page.logName);
                       std::filesystem::rename(start / "other", start / page.logName);
                   }),
                   Press(page.runButton), ExpectReady(page, KeyText), Escape()});
    EXPECT_EQ(RunWizard(), 0);
    // Not a log that could be replaced: no question, only the failure.
    ExpectMessages(page, {page.creationFailure, page.creationFailure});
    EXPECT_EQ(ReadText(files / "victim"), "keep");
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(files / "nothing")));
    EXPECT_TRUE(std::filesystem::is_symlink(start / page.logName));
    EXPECT_EQ(ReadText(files / "file"), plain);
    ExpectCleanScript();
}

// Yes replaces the log's name: another name of the old log keeps its content, and the new
// log the old one's permissions.
TEST_P(LogCreation, ALogWithAnotherNameIsReplacedNotWrittenThrough) {
    const RunPageTraits& page = *GetParam();
    WriteText(files / "other", "someone's notes");
    ASSERT_EQ(::chmod((files / "other").c_str(), 0604), 0);
    ASSERT_EQ(::link((files / "other").c_str(), (start / page.logName).c_str()), 0);
    ReachRunPage(page);
    backend.QueueAnswers({AnswerYes});
    backend.Queue({Press(page.runButton), ExpectDone(page), Escape()});
    EXPECT_EQ(RunWizard(), 0);
    ExpectMessages(page, {page.replaceQuestion});
    EXPECT_EQ(ReadText(files / "other"), "someone's notes");
    struct stat status = {};
    ASSERT_EQ(::lstat((start / page.logName).c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0604u);
    EXPECT_EQ(status.st_nlink, 1u);
    EXPECT_EQ(ReadText(start / page.logName),
              ExpectedLine(files / "file",
                           page.direction == RunDirection::Encrypt ? Encrypted : Decrypted));
    EXPECT_EQ(Listing(start.Path()), std::vector<std::string>{page.logName});
    ExpectCleanScript();
}

// The new log is made beside the old one and renamed over it: where either step is
// refused, the old log stays whole and nothing else is left.
TEST_P(LogCreation, AReplacementThatFailsKeepsTheOldLog) {
    const RunPageTraits& page = *GetParam();
    WriteText(start / page.logName, "old lines\r\n");
    const auto oldLogKept = Look([&](const ScriptedPage&) {
        EXPECT_EQ(ReadText(start / page.logName), "old lines\r\n");
        EXPECT_EQ(Listing(start.Path()), std::vector<std::string>{page.logName});
    });
    // The first try is refused at the rename, after the fresh name was made; the second as
    // the fresh name is created (the log's own creation is the first open).
    const auto refuseRename = Meanwhile([] { ArmFileFault({FileCall::Replace, 1, EIO, ""}); });
    const auto refuseFreshName = Meanwhile([] { ArmFileFault({FileCall::Open, 2, EIO, ""}); });
    ReachRunPage(page);
    backend.QueueAnswers({AnswerYes, AnswerOk, AnswerYes, AnswerOk});
    backend.Queue({refuseRename, Press(page.runButton), ExpectReady(page, KeyText), oldLogKept,
                   refuseFreshName, Press(page.runButton), ExpectReady(page, KeyText), oldLogKept,
                   Escape()});
    EXPECT_EQ(RunWizard(), 0);
    ExpectMessages(page, {page.replaceQuestion, page.creationFailure, page.replaceQuestion,
                          page.creationFailure});
    EXPECT_EQ(ReadText(files / "file"), plain);
    ExpectCleanScript();
}

// A file at the name an earlier replacement used (a leftover of a killed run, or anyone's)
// never blocks the replacement, and neither does a fresh name taken at the moment it is
// drawn: another is drawn. The other file is left as it is.
TEST_P(LogCreation, AFileAtATemporaryNameNeverBlocksTheReplacement) {
    const RunPageTraits& page = *GetParam();
    const std::string leftover = std::string("Temporary") + page.logName;
    WriteText(start / page.logName, "old lines\r\n");
    WriteText(start / leftover, "a leftover\r\n");
    // The first fresh name drawn is taken just before it is created.
    const auto takeFreshName = Meanwhile([] { ArmFileFault({FileCall::Open, 2, EEXIST, ""}); });
    ReachRunPage(page);
    backend.QueueAnswers({AnswerYes});
    backend.Queue({takeFreshName, Press(page.runButton), ExpectDone(page), Escape()});
    EXPECT_EQ(RunWizard(), 0);
    ExpectMessages(page, {page.replaceQuestion});
    EXPECT_EQ(ReadText(start / page.logName),
              ExpectedLine(files / "file",
                           page.direction == RunDirection::Encrypt ? Encrypted : Decrypted));
    EXPECT_EQ(ReadText(start / leftover), "a leftover\r\n");
    EXPECT_EQ(Listing(start.Path()), (std::vector<std::string>{page.logName, leftover}));
    EXPECT_EQ(ReadText(files / "file"), Transformed(plain, Key));
    ExpectCleanScript();
}

INSTANTIATE_TEST_SUITE_P(Pages, LogCreation,
                         ::testing::Values(&EncryptRunTraits, &DecryptRunTraits),
                         [](const auto& param) {
                             return std::string(param.param->direction == RunDirection::Encrypt
                                                    ? "Encrypt"
                                                    : "Decrypt");
                         });

TEST_F(RunPagesTest, LogGoesBesideTheFilesWhenTheStartFolderCannotBeMadeCurrent) {
    const std::string plain = PatternText(9, 8);
    WriteText(files / "file", plain);
    ArmFileFault({FileCall::SetCurrentDirectory, 1, EIO, start.Path()});
    backend.QueueOpenFile(Choice(files.Path(), {"file"}));
    backend.Queue(Join(
        {ToEncryptRun(),
         {Type(EncryptRunTraits.keyEdit, KeyText), Press(EncryptRunTraits.runButton), Escape()}}));
    EXPECT_EQ(RunWizard(), 0);
    EXPECT_EQ(ReadText(files / "EncrLog.log"), ExpectedLine(files / "file", Encrypted));
    EXPECT_TRUE(Listing(start.Path()).empty());
    ASSERT_EQ(backend.Notifications().size(), 1u);
    EXPECT_EQ(backend.Notifications()[0].body,
              "1 file encrypted, 0 failed.\nRun log: " + files.Path() + "/EncrLog.log");
    EXPECT_EQ(backend.Notifications()[0].offerPath, files.Path() + "/EncrLog.log");
    ASSERT_FALSE(backend.Announcements().empty());
    EXPECT_EQ(backend.Announcements().back().text,
              "Encryption finished. 1 file encrypted, 0 failed.");
    ExpectCleanScript();
}

// Neither the start folder nor the folder the log went to can be told: the notification
// names the bare log and offers nothing to open.
TEST_F(RunPagesTest, ALogWhoseFolderCannotBeToldIsNotOfferedToOpen) {
    WriteText(files / "file", PatternText(9, 8));
    ArmFileFault({FileCall::SetCurrentDirectory, 1, EIO, start.Path()});
    backend.QueueOpenFile(Choice(files.Path(), {"file"}));
    const auto failCurrentDirectory = [] {
        ArmFileFault({FileCall::GetCurrentDirectory, 1, EIO, ""});
    };
    backend.Queue(Join({ToEncryptRun(),
                        {Meanwhile(failCurrentDirectory), Type(EncryptRunTraits.keyEdit, KeyText),
                         Press(EncryptRunTraits.runButton), Escape()}}));
    EXPECT_EQ(RunWizard(), 0);
    EXPECT_EQ(ReadText(files / "EncrLog.log"), ExpectedLine(files / "file", Encrypted));
    ASSERT_EQ(backend.Notifications().size(), 1u);
    EXPECT_EQ(backend.Notifications()[0].body, "1 file encrypted, 0 failed.\nRun log: EncrLog.log");
    EXPECT_EQ(backend.Notifications()[0].offerPath, "");
    ExpectCleanScript();
}

class FileChoice : public WizardTest,
                   public ::testing::WithParamInterface<const FileChoiceTraits*> {};

TEST_P(FileChoice, OnlyAChoiceWithItsFolderKnownLeadsOn) {
    const FileChoiceTraits& page = *GetParam();
    WriteText(files / "file", "content");
    std::vector<std::string> tooMany;
    for (int index = 0; index < 30; ++index) {
        tooMany.push_back(std::string(200, 'n') + std::to_string(index));
        WriteText(files / tooMany.back(), "content");
    }
    backend.QueueOpenFile(Cancelled());
    backend.QueueOpenFile(Choice(files.Path(), tooMany)); // does not fit 5000 bytes
    backend.QueueOpenFile(Choice(files.Path(), {"file"}));
    backend.QueueOpenFile(Choice(files.Path(), {"file"}));
    backend.QueueAnswers({AnswerOk});
    const auto nothingChosen = Look([&](const ScriptedPage& open) {
        EXPECT_TRUE(open.Enabled(page.choose));
        EXPECT_FALSE(open.Enabled(page.nextStep));
        EXPECT_EQ(NameOffset, 0);
    });
    const auto failCurrentDirectory = [] {
        ArmFileFault({FileCall::GetCurrentDirectory, 1, EIO, ""});
    };
    backend.Queue(Join({
        page.templateId == EncryptChoicePageId ? ToEncryptChoice() : ToDecryptChoice(),
        {Meanwhile([] {
             std::strcpy(FileSelection, "an earlier choice");
             std::strcpy(SelectionDirectory, "stale");
         }),
         Press(page.choose), nothingChosen,
         // Read again after every return of the dialog.
         Look([&](const ScriptedPage&) { EXPECT_STREQ(SelectionDirectory, start.Path().c_str()); }),
         Press(page.nextStep), Press(page.choose), nothingChosen,
         // A folder that cannot be read back does not count as chosen, and the user is
         // told so.
         Meanwhile(failCurrentDirectory), Press(page.choose), nothingChosen,
         Look([&](const ScriptedPage&) {
             ASSERT_EQ(backend.MessageBoxes().size(), 1u);
             const ShownMessageBox& told = backend.MessageBoxes()[0];
             EXPECT_EQ(told.ownerTemplateId, page.templateId);
             EXPECT_EQ(told.caption, "Open");
             EXPECT_EQ(told.style, MessageOk | MessageIconWarning);
             EXPECT_NE(told.text.find("cannot be read back"), std::string::npos) << told.text;
         }),
         Look([](const ScriptedPage&) { EXPECT_STREQ(SelectionDirectory, ""); }),
         Press(page.choose), Look([&](const ScriptedPage& open) {
             EXPECT_FALSE(open.Enabled(page.choose));
             EXPECT_TRUE(open.Enabled(page.nextStep));
             EXPECT_EQ(NameOffset, files.Path().size() + 1);
             EXPECT_STREQ(SelectionDirectory, files.Path().c_str());
         }),
         Press(page.choose), Press(page.nextStep), Look([&](const ScriptedPage& open) {
             EXPECT_EQ(open.Template().id, page.templateId + 1);
         }),
         Escape()},
    }));
    EXPECT_EQ(RunWizard(), 0);

    // Every call asked alike, starting with an empty name field in "/".
    ASSERT_EQ(backend.OpenFileCalls().size(), 4u);
    for (const auto& call : backend.OpenFileCalls()) {
        EXPECT_EQ(call.ownerTemplateId, page.templateId);
        EXPECT_EQ(call.file, FileSelection);
        EXPECT_EQ(call.fileFirstByte, '\0');
        EXPECT_EQ(call.fileCapacity, 5000u);
        EXPECT_NE(call.fileTitle, nullptr);
        EXPECT_EQ(call.fileTitleCapacity, 260u);
        EXPECT_EQ(call.filterText, "All Files (*.*)");
        EXPECT_EQ(call.filterPattern, "*");
        EXPECT_EQ(call.initialDirectory, "/");
        EXPECT_TRUE(call.allowMultiple);
        EXPECT_TRUE(call.refuseReadOnly);
    }
    // Next Step before a choice, and Choose after one, were refused.
    std::vector<int> refused;
    for (const auto& note : backend.Notes()) {
        refused.push_back(note.controlId);
    }
    EXPECT_EQ(refused, (std::vector<int>{page.nextStep, page.choose})) << Notes();
}

// A screen reader hears how many files a choice took, as the run will rewrite them (a name
// given twice counts once), and nothing of a choice refused or cancelled.
TEST_P(FileChoice, ATakenChoiceIsSaidByItsCountOfFiles) {
    const FileChoiceTraits& page = *GetParam();
    for (const char* name : {"a", "b", "c"}) {
        WriteText(files / name, "content");
    }
    const std::string uri = "file://";
    const struct {
        const char* what;
        std::vector<OpenFileResult> dialog; // the dialog's answers to a press of Choose
        std::vector<std::string> dropped;   // or what is dropped
        std::vector<std::string> said;
    } cases[] = {
        {"one file", {Choice(files.Path(), {"a"})}, {}, {"1 file chosen"}},
        {"three files", {Choice(files.Path(), {"c", "a", "b"})}, {}, {"3 files chosen"}},
        {"a name given twice", {Choice(files.Path(), {"a", "b", "a"})}, {}, {"2 files chosen"}},
        {"two files dropped", {}, {uri + (files / "a"), uri + (files / "b")}, {"2 files chosen"}},
        {"cancelled", {Cancelled()}, {}, {}},
        {"refused by the dialog, then cancelled",
         {Choice(files.Path(), {"missing"}), Cancelled()},
         {},
         {}},
        {"a folder dropped", {}, {uri + files.Path()}, {}},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.what);
        const std::size_t saidBefore = backend.Announcements().size();
        WizardState = MainMenuState;
        std::filesystem::current_path(start.Path());
        for (const OpenFileResult& result : test.dialog) {
            backend.QueueOpenFile(result);
        }
        if (test.dropped.empty()) {
            backend.Queue(Join(
                {page.templateId == EncryptChoicePageId ? ToEncryptChoice() : ToDecryptChoice(),
                 {Press(page.choose), Escape()}}));
        } else {
            if (test.said.empty()) {
                backend.QueueAnswers({AnswerOk}); // the refusal's message
            }
            backend.Queue(Join(
                {page.templateId == EncryptChoicePageId ? ToEncryptChoice() : ToDecryptChoice(),
                 {Drop(test.dropped), Escape()}}));
        }
        EXPECT_EQ(RunWizard(), 0);
        std::vector<std::string> said;
        for (std::size_t index = saidBefore; index < backend.Announcements().size(); ++index) {
            EXPECT_EQ(backend.Announcements()[index].templateId, page.templateId);
            said.push_back(backend.Announcements()[index].text);
        }
        EXPECT_EQ(said, test.said);
    }
    ExpectCleanScript();
}

INSTANTIATE_TEST_SUITE_P(Pages, FileChoice,
                         ::testing::Values(&EncryptChoiceTraits, &DecryptChoiceTraits),
                         [](const auto& param) {
                             return std::string(param.param->templateId == EncryptChoicePageId
                                                    ? "Encrypt"
                                                    : "Decrypt");
                         });

} // namespace
} // namespace corvane::test
