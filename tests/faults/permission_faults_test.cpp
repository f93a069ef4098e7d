// Runs without root's rights, as nobody: the kernel refuses the read, the temporary
// file, the delete, or the run log itself.
#include "app/file_choice_pages.h"
#include "app/main_menu_page.h"
#include "app/page_loop.h"
#include "app/page_templates.h"
#include "app/run_pages.h"
#include "tests/faults/fault_sandbox.h"
#include "tests/support/batch_runs.h"
#include "tests/support/scripted_dialogs.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace corvane::test {
namespace {

constexpr CipherKey Key = 0x8F3A1C27;
const std::string Encrypted = "Status: the file was succesfully encrypted!";

void MakeFolder(const std::string& path, mode_t mode) {
    ASSERT_EQ(::mkdir(path.c_str(), 0700), 0) << path;
    ASSERT_EQ(::chmod(path.c_str(), mode), 0) << path; // past the umask
}

// A root-owned file with exactly `mode`.
void MakeFile(const std::string& path, const Bytes& bytes, mode_t mode) {
    WriteBytes(path, bytes);
    ASSERT_EQ(::chmod(path.c_str(), mode), 0) << path;
}

struct RightsCase {
    const char* what;
    mode_t folderMode;
    mode_t fileMode;    // of the root-owned file the run meets first
    std::string status; // of that file; "name" is replaced by its name
    bool completeCopy;  // the transformed content lies beside it under the temporary name
    std::string next;   // status of a file nobody owns, processed after it
};

std::string WithName(std::string text) {
    for (std::size_t at; (at = text.find("{name}")) != std::string::npos;) {
        text.replace(at, 6, "guarded");
    }
    return text;
}

TEST(PermissionFaults, EachRefusedStepLeavesTheFileWholeAndTheRunGoesOn) {
    const std::vector<RightsCase> cases = {
        {"unreadable file", 0777, 0200, "Status: Error! Couldn't read the file.", false, Encrypted},
        {"folder where no temporary file can be made", 0555, 0666,
         "Status: Error! Couldn't write the encrypted file: Temp{name}", false,
         "Status: Error! Couldn't write the encrypted file: Tempnext"},
        // The new file could not stay root's: refused before it is made, where the sticky
        // folder would refuse the delete.
        {"another user's file in a sticky folder", 01777, 0644,
         "Status: Error! Couldn't write the encrypted file: Temp{name}", false, Encrypted},
    };
    const auto refused = RunInSandbox({}, [&](const Sandbox& box) {
        const Bytes guarded = Pattern(3001, 1);
        const Bytes next = Pattern(77, 2);
        for (std::size_t i = 0; i < cases.size(); ++i) {
            const std::string folder = box.files + "/case" + std::to_string(i);
            MakeFolder(folder, 0777);
            MakeFile(folder + "/guarded", guarded, cases[i].fileMode);
            MakeFile(folder + "/next", next, 0666);
            ASSERT_EQ(::chown((folder + "/next").c_str(), 65534, 65534), 0);
            ASSERT_EQ(::chmod(folder.c_str(), cases[i].folderMode), 0);
        }
        // The logs carry what the runs did back to root, who can read every file.
        AsNobody([&] {
            for (std::size_t i = 0; i < cases.size(); ++i) {
                RunBatch(RunDirection::Encrypt, box.files + "/case" + std::to_string(i),
                         {"guarded", "next"}, Key, box.logs + "/log" + std::to_string(i));
            }
        });

        for (std::size_t i = 0; i < cases.size(); ++i) {
            SCOPED_TRACE(cases[i].what);
            const std::string folder = box.files + "/case" + std::to_string(i);
            const auto log = ReadBytes(box.logs + "/log" + std::to_string(i));
            ASSERT_TRUE(log);
            EXPECT_EQ(std::string(log->begin(), log->end()),
                      ExpectedLine(folder + "/guarded", WithName(cases[i].status)) +
                          ExpectedLine(folder + "/next", cases[i].next));
            EXPECT_EQ(ReadBytes(folder + "/guarded"), guarded) << "the file is untouched";
            struct stat status = {};
            ASSERT_EQ(::lstat((folder + "/guarded").c_str(), &status), 0);
            EXPECT_EQ(status.st_uid, 0u);
            EXPECT_EQ(status.st_mode & 07777, cases[i].fileMode);
            if (cases[i].completeCopy) {
                EXPECT_EQ(ReadBytes(folder + "/Temporaryguarded"), Transformed(guarded, Key));
            } else {
                EXPECT_FALSE(ReadBytes(folder + "/Temporaryguarded"));
            }
            EXPECT_EQ(ReadBytes(folder + "/next"),
                      cases[i].next == Encrypted ? Transformed(next, Key) : next);
        }
    });
    if (refused) {
        GTEST_SKIP() << *refused;
    }
}

struct StartFolderCase {
    const char* what;
    bool dropRights; // else the start folder's mount is made read-only
};

// Where no log is there to replace, the run page reports a log it cannot create at once,
// without asking to replace one; no file is touched and the page stays ready.
TEST(PermissionFaults, RunLogThatCannotBeCreated) {
    for (const StartFolderCase& c : {StartFolderCase{"start folder without write right", true},
                                     StartFolderCase{"start folder on a read-only mount", false}}) {
        SCOPED_TRACE(c.what);
        const auto refused = RunInSandbox({}, [&](const Sandbox& box) {
            const std::string start = box.logs + "/start";
            MakeFolder(start, 0555);
            const std::string chosen = box.files + "/chosen";
            MakeFolder(chosen, 0777);
            const Bytes a = Pattern(10, 1);
            const Bytes b = Pattern(4000, 2);
            MakeFile(chosen + "/a", a, 0666);
            MakeFile(chosen + "/b", b, 0666);
            const auto runWizard = [&] {
                ASSERT_EQ(::chdir(start.c_str()), 0);
                ScriptedBackend backend;
                backend.QueueOpenFile(Choice(chosen, {"a", "b"}));
                backend.QueueAnswers({AnswerOk, AnswerOk});
                backend.Queue({
                    Press(EncryptFilesChoice),
                    Press(MainMenuNextStep),
                    Press(EncryptChoiceTraits.choose),
                    Press(EncryptChoiceTraits.nextStep),
                    Type(EncryptRunTraits.keyEdit, "8F3A1C27"),
                    Press(EncryptRunTraits.runButton), // the failure, no question
                    Press(EncryptRunTraits.runButton), // the same again
                    Look([](const ScriptedPage& page) {
                        EXPECT_EQ(page.Template().id, EncryptRunTraits.templateId);
                        EXPECT_TRUE(page.Enabled(EncryptRunTraits.runButton));
                        EXPECT_FALSE(page.Enabled(EncryptRunTraits.firstScreen));
                        EXPECT_EQ(page.FocusId(), EncryptRunTraits.keyEdit);
                    }),
                    Press(CommandCancel),
                });
                EXPECT_EQ(PageLoop(ProgramModule()), 0);

                std::vector<std::pair<std::string, std::string>> shown;
                for (const auto& message : backend.MessageBoxes()) {
                    shown.emplace_back(message.caption, message.text);
                }
                const std::pair<std::string, std::string> failure = {
                    "Error!", "Could not create EncrLog.log!"};
                EXPECT_EQ(shown,
                          (std::vector<std::pair<std::string, std::string>>{failure, failure}));
                EXPECT_TRUE(backend.Notes().empty());
                EXPECT_EQ(backend.StepsLeft(), 0u);
                EXPECT_EQ(RunLog, InvalidFileHandle);
            };
            if (c.dropRights) {
                AsNobody(runWizard);
            } else {
                RemountReadOnly(box.logs);
                runWizard();
            }
            EXPECT_EQ(Listing(start), std::vector<std::string>{});
            EXPECT_EQ(Listing(chosen), (std::vector<std::string>{"a", "b"}));
            EXPECT_EQ(ReadBytes(chosen + "/a"), a);
            EXPECT_EQ(ReadBytes(chosen + "/b"), b);
        });
        if (refused) {
            GTEST_SKIP() << *refused;
        }
    }
}

} // namespace
} // namespace corvane::test
