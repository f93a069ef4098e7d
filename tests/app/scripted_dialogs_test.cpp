// The scripted backend plays the user as the platform would; the page tests rely on it.
#include "files/file_fault_seam.h"
#include "tests/files/current_directory_guard.h"
#include "tests/support/scripted_dialogs.h"
#include "tests/support/test_files.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include <vector>

namespace corvane {
namespace {

constexpr int DisabledEdit = 10, KeyEdit = 11, Plain = 12, Default = 13, DisableDefault = 14;
constexpr int RadioA = 20, RadioB = 21, RadioC = 22, OtherRadio = 23;

// Template order is the tab order. DisabledEdit comes first but is disabled, so the page opens
// with the focus on KeyEdit; Default and DisableDefault are no tab stops. The two GroupStart flags
// split the radio buttons into A to C and D alone. Moving a row or adding an enabled tab stop can
// change the focus the tests expect.
constexpr ControlTemplate Controls[] = {
    {DisabledEdit, ControlKind::Edit, "", 0, 0, 10, 10,
     ControlFlag::TabStop | ControlFlag::Disabled},
    {KeyEdit, ControlKind::Edit, "", 0, 0, 10, 10, ControlFlag::TabStop},
    {Plain, ControlKind::PushButton, "Plain", 0, 0, 10, 10, ControlFlag::TabStop},
    {Default, ControlKind::PushButton, "Default", 0, 0, 10, 10, ControlFlag::DefaultButton},
    {DisableDefault, ControlKind::PushButton, "Off", 0, 0, 10, 10, 0},
    {NoControlId, ControlKind::StaticText, "Label", 0, 0, 10, 10, 0},
    {RadioA, ControlKind::AutoRadioButton, "A", 0, 0, 10, 10, ControlFlag::GroupStart},
    {RadioB, ControlKind::AutoRadioButton, "B", 0, 0, 10, 10, 0},
    {RadioC, ControlKind::AutoRadioButton, "C", 0, 0, 10, 10, 0},
    {OtherRadio, ControlKind::AutoRadioButton, "D", 0, 0, 10, 10, ControlFlag::GroupStart},
};
constexpr DialogTemplate Dialogs[] = {
    {1, "Test", 100, 100, "MS Sans Serif", 8, WindowStyle::CaptionBar, Controls},
};
constexpr ModuleInstance Module{Dialogs, {}};

// Never ends the page.
void StubbornHandler(PageHandle, PageEvent, int) {}

// Constructing the fixture puts its backend in place before the test body runs, so dialog calls
// reach the script without being handed a backend. The ids in commands stay in the order the
// handler got them, so a test can compare a whole run at once.
class ScriptedDialogsTest : public ::testing::Test {
protected:
    // Records commands; DisableDefault disables the default button, and only Cancel ends
    // the page.
    PageHandler Recorder() {
        // The handler holds a pointer to the fixture, so it may run only while the test object
        // lives; the tests keep to that by calling ShowDialog inside their bodies.
        return [this](PageHandle page, PageEvent event, int id) {
            if (event != PageEvent::Command) {
                return;
            }
            commands.push_back(id);
            if (id == DisableDefault) {
                // From here on Enter gives CommandOk instead of Default, and Press(Default) is
                // refused.
                EnableControl(page, Default, false);
            } else if (id == CommandCancel) {
                EndDialog(page, 0);
            }
        };
    }

    std::vector<int> commands;
    ScriptedBackend backend;
};

TEST_F(ScriptedDialogsTest, KeysGiveTheCommandsThePlatformGives) {
    // Ten steps give five commands: the three Enters, the press and Close. The two Looks, TabTo
    // and Type add nothing to commands.
    backend.Queue({
        Look([](const ScriptedPage& page) { EXPECT_EQ(page.FocusId(), KeyEdit); }),
        Enter(), // focus in an edit: the default button
        TabTo(Plain),
        Look([](const ScriptedPage& page) { EXPECT_EQ(page.FocusId(), Plain); }),
        Enter(), // never the focused push button: the default one
        Press(DisableDefault),
        Type(KeyEdit, "text"),
        Enter(), // no enabled default button: OK
        Close(),
        Escape(),
    });
    // The handler passes 0 to EndDialog and ShowDialog still returns true, so its return value is
    // not the page's result.
    EXPECT_TRUE(ShowDialog(Module, 1, nullptr, Recorder()));
    EXPECT_EQ(commands,
              (std::vector<int>{Default, Default, DisableDefault, CommandOk, CommandCancel}));
    // The page ended at Close; Escape was left over.
    EXPECT_EQ(backend.StepsLeft(), 1u);
    EXPECT_TRUE(backend.Notes().empty());
}

TEST_F(ScriptedDialogsTest, ActionsTheUserCannotTakeReachNoHandler) {
    // Eight of the ten steps are refused. DisableDefault has to come before Press(Default), which
    // would otherwise be a valid command. NoControlId does stand in the template, on the label,
    // yet cannot be pressed by that id; 99 is on no row.
    backend.Queue({Press(DisabledEdit), Type(DisabledEdit, "x"), Press(KeyEdit), Type(Plain, "x"),
                   Press(NoControlId), Press(99), TabTo(Default), Press(DisableDefault),
                   Press(Default), Escape()});
    ShowDialog(Module, 1, nullptr, Recorder());
    EXPECT_EQ(commands, (std::vector<int>{DisableDefault, CommandCancel}));
    std::vector<std::pair<int, std::string>> notes;
    for (const auto& note : backend.Notes()) {
        notes.emplace_back(note.controlId, note.what);
    }
    // Being disabled is reported ahead of the wrong kind: DisabledEdit is no button either, but
    // its press is noted as disabled, while the enabled KeyEdit gets "not a button".
    EXPECT_EQ(notes, (std::vector<std::pair<int, std::string>>{
                         {DisabledEdit, "press: disabled"},
                         {DisabledEdit, "type: disabled"},
                         {KeyEdit, "press: not a button"},
                         {Plain, "type: not an edit"},
                         {NoControlId, "press: no such control"},
                         {99, "press: no such control"},
                         {Default, "tab to: not a tab stop"},
                         {Default, "press: disabled"},
                     }));
}

TEST_F(ScriptedDialogsTest, RadioButtonsCheckThemselvesWithinTheirGroup) {
    // Recorder does nothing to the radio buttons, so the checks come from the backend. Pressing C
    // clears A, while D, pressed first, stays checked because its GroupStart puts it in another
    // group.
    backend.Queue({Press(OtherRadio), Press(RadioA), Press(RadioC),
                   Look([](const ScriptedPage& page) {
                       EXPECT_FALSE(page.Checked(RadioA));
                       EXPECT_FALSE(page.Checked(RadioB));
                       EXPECT_TRUE(page.Checked(RadioC));
                       EXPECT_TRUE(page.Checked(OtherRadio));
                   }),
                   Escape()});
    ShowDialog(Module, 1, nullptr, Recorder());
    // The expectations sit inside a Look step, which would pass unnoticed if it never ran; no
    // steps left shows that it did.
    EXPECT_EQ(backend.StepsLeft(), 0u);
}

TEST_F(ScriptedDialogsTest, DisablingTheFocusedControlMovesTheFocusOn) {
    // The pressed button disables itself: the focus goes on to the next enabled tab stop,
    // wrapping past the end of the template.
    backend.Queue({Press(Plain), Look([](const ScriptedPage& page) {
                       EXPECT_FALSE(page.Enabled(Plain));
                       // After Plain no later control is a tab stop, and the search from the top
                       // passes over DisabledEdit, so KeyEdit is next.
                       EXPECT_EQ(page.FocusId(), KeyEdit);
                   }),
                   Escape()});
    ShowDialog(Module, 1, nullptr, [](PageHandle page, PageEvent event, int id) {
        if (event == PageEvent::Command && id == Plain) {
            EnableControl(page, Plain, false);
        } else if (id == CommandCancel) {
            EndDialog(page, 0);
        }
    });
    EXPECT_EQ(backend.StepsLeft(), 0u);
}

TEST_F(ScriptedDialogsTest, ADryScriptEndsThePagesInsteadOfWaiting) {
    // Nothing is queued and the handler never calls EndDialog, so only the backend can end this
    // page. The page still counts as shown; the next one, asked for after the script ran dry,
    // returns false.
    EXPECT_TRUE(ShowDialog(Module, 1, nullptr, StubbornHandler));
    EXPECT_TRUE(backend.ScriptRanDry());
    EXPECT_FALSE(ShowDialog(Module, 1, nullptr, StubbornHandler));
    EXPECT_EQ(ShowMessageBox(nullptr, "Sure?", "Warning!", MessageYesNo), AnswerNo);
    OpenFileRequest request;
    EXPECT_FALSE(GetOpenFileName(nullptr, request));
    // One note for each call that found nothing queued: two pages, the message box and the file
    // dialog.
    EXPECT_EQ(backend.Notes().size(), 4u);
}

TEST_F(ScriptedDialogsTest, ABackendThatEndsPutsBackTheOneItReplaced) {
    {
        // The fixture's backend is already in place, so this one takes over until the block
        // closes. The block is needed: the restoring happens when inner is destroyed.
        ScriptedBackend inner;
        inner.QueueAnswers({AnswerYes});
        EXPECT_EQ(ShowMessageBox(nullptr, "Inner?", "Warning!", MessageYesNo), AnswerYes);
    }
    backend.QueueAnswers({AnswerNo});
    EXPECT_EQ(ShowMessageBox(nullptr, "Outer?", "Warning!", MessageYesNo), AnswerNo);
    // One box, not two: the question asked while inner was in place is not recorded here.
    ASSERT_EQ(backend.MessageBoxes().size(), 1u);
    EXPECT_EQ(backend.MessageBoxes()[0].text, "Outer?");
}

// The script's choice goes through the Qt chooser's rules: the dialog's own refusals and
// ChoiceRefusal keep it open for the user's next try, names keep the order the dialog
// shows them with a repeat taken once, and TakeChoice closes it with nothing chosen when
// the folder cannot be made current.
TEST_F(ScriptedDialogsTest, AChoiceGoesThroughTheChoosersRules) {
    // An accepted choice changes the current directory of the whole process, which later tests
    // would inherit.
    const CurrentDirectoryGuard guard;
    const test::ScratchFolder files;
    for (const char* name : {"a.bin", "b.bin", "c.bin"}) {
        test::WriteText(files / name, "content");
    }
    std::filesystem::create_directory(files / "sub");
    const ScopedFileFaults faults;
    char file[256] = "stale";
    OpenFileRequest request;
    request.file = file;
    request.fileCapacity = sizeof file;
    // Makes c.bin alone count as read-only without touching its mode; a.bin, chosen along with it,
    // is not named in the refusal.
    ArmFileFault({FileCall::WriteAccess, 1, EACCES, "/c.bin"});
    // All four choices serve a single GetOpenFileName call: a missing file, a folder and the
    // read-only c.bin are refused in turn, and the fourth is accepted.
    backend.QueueOpenFile(Choice(files.Path(), {"gone.bin"}));
    backend.QueueOpenFile(Choice(files.Path(), {"sub"}));
    backend.QueueOpenFile(Choice(files.Path(), {"a.bin", "c.bin"}));
    backend.QueueOpenFile(Choice(files.Path(), {"b.bin", "a.bin", "b.bin"}));
    ASSERT_TRUE(GetOpenFileName(nullptr, request));
    // The terminators are added as single characters because a "\0" literal would append nothing.
    // The result is the folder, b.bin and a.bin, each ended by a null, then one more null; the
    // second b.bin is dropped.
    const std::string layout = files.Path() + '\0' + "b.bin" + '\0' + "a.bin" + '\0' + '\0';
    EXPECT_EQ(std::string(file, layout.size()), layout);
    EXPECT_EQ(std::filesystem::current_path(), std::filesystem::path(files.Path()));
    ASSERT_EQ(backend.ChoiceRefusals().size(), 3u);
    EXPECT_NE(backend.ChoiceRefusals()[0].find("not found"), std::string::npos);
    EXPECT_NE(backend.ChoiceRefusals()[1].find("a folder"), std::string::npos);
    EXPECT_EQ(backend.ChoiceRefusals()[2],
              "c.bin\nThis file is read-only, so it cannot be rewritten.\n"
              "Choose files you may change.");
    EXPECT_EQ(backend.OpenFileCalls().size(), 1u);

    // Refused once the dialog has closed: nothing chosen, and no further try.
    ArmFileFault({FileCall::SetCurrentDirectory, 1, ENOENT, ""});
    // a.bin passes the chooser's rules and fails only at the change of directory, so b.bin must
    // still be in the queue afterwards.
    backend.QueueOpenFile(Choice(files.Path(), {"a.bin"}));
    backend.QueueOpenFile(Choice(files.Path(), {"b.bin"}));
    EXPECT_FALSE(GetOpenFileName(nullptr, request));
    // The buffer still held the folder and names of the accepted choice, so an empty string here
    // shows that the failed call cleared it.
    EXPECT_EQ(file[0], '\0');
    EXPECT_EQ(backend.OpenFileResultsLeft(), 1u);
    EXPECT_NE(backend.ChoiceRefusals().back().find("cannot be opened"), std::string::npos);
}

} // namespace
} // namespace corvane
