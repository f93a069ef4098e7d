// A dialog backend for tests: pages live in memory and a script plays the user.
//
// A test queues steps, answers to message boxes and results of the open-file dialog,
// then runs the page code. Each page, once open, takes steps from the front of the queue
// until it ends; a page opened from a handler (the About box) takes the next steps
// itself, so a script reads in the order the user acts. Steps queued for a busy page play
// while its next run goes on, and wait as the Qt pages make input wait. Whatever the pages
// ask for is recorded for the test to look at afterwards.
#pragma once

#include "ui/dialog_services.h"

#include <deque>
#include <functional>
#include <string>
#include <vector>

namespace corvane {

class ScriptedBackend;
class ScriptedPage;

// A step of the script: runs against the page that is open at the time.
using ScriptStep = std::function<void(ScriptedPage& page)>;

// One page made from its template. Steps act on it as the user would; the page code
// reaches it through the dialog services.
class ScriptedPage final : public Page {
public:
    ScriptedPage(ScriptedBackend& backend, const DialogTemplate& dialog, PageHandle owner,
                 PageHandler handler);

    // What the user does. An action the user could not take (a disabled control, a
    // control the page does not have) is recorded as refused and reaches no handler. On a
    // busy page an action waits, and is taken once the handler that made the page busy has
    // returned, in order; where Escape, Close or a press of Cancel is among those waiting,
    // the page hears Cancel alone. A busy page takes no drops.
    void Press(int id);                         // a click; focuses the control
    void Type(int id, const std::string& text); // replaces the edit's text
    void TabTo(int id);                         // moves the focus there, pressing nothing
    void Enter();
    void Escape();
    void Close(); // Close on the window menu
    // Files dropped from a file manager, as the URIs of its text/uri-list. A page that
    // takes no drops ignores them, and the drop is recorded as refused.
    void Drop(const std::vector<std::string>& uris);

    int FocusId() const { return focus_; }
    PageHandle Owner() const { return owner_; }
    bool Ended() const { return ended_; }
    const std::vector<std::string>& Menu() const { return menu_; }

    void End(int result) override;
    std::vector<std::string>& WindowMenu() override { return menu_; }
    void SetChecked(int id, bool checked) override;
    bool Checked(int id) const override;
    void SetEnabled(int id, bool enabled) override;
    bool Enabled(int id) const override;
    void SetFocus(int id) override;
    std::string Text(int id) const override;
    void SetText(int id, const std::string& text) override;
    const DialogTemplate& Template() const override { return dialog_; }
    void SetAcceptDrops(bool accept) override;
    std::vector<std::string> Dropped() const override { return dropped_; }
    void Announce(const std::string& text) override;

private:
    friend class ScriptedBackend;

    struct ControlState {
        std::string text;
        bool checked = false;
        bool enabled = true;
    };

    // An action that waits while the page is busy; `asksToEnd` tells, once the page is idle,
    // whether it asks the page to end.
    struct Waiting {
        ScriptStep act;
        std::function<bool(const ScriptedPage&)> asksToEnd;
    };

    const ControlTemplate* Find(int id) const;
    ControlState* State(int id);
    const ControlState* State(int id) const;
    bool Usable(int id, const char* action);
    void Send(int id);
    void Handle(PageEvent event, int id);
    bool Wait(const std::string& what, ScriptStep act,
              std::function<bool(const ScriptedPage&)> asksToEnd = nullptr);
    void TakeWaiting();
    void FocusFirstFrom(int index);
    ControlEnabled EnabledAt() const;

    ScriptedBackend& backend_;
    const DialogTemplate& dialog_;
    PageHandle owner_;
    PageHandler handler_;
    std::vector<ControlState> controls_; // in template order
    std::vector<std::string> menu_;
    int focus_ = NoControlId;
    bool ended_ = false;
    bool acceptsDrops_ = false;
    std::vector<std::string> dropped_; // while a drop event is handled
    bool busy_ = false;
    std::vector<Waiting> waiting_;
};

ScriptStep Press(int id);
ScriptStep Type(int id, std::string text);
ScriptStep TabTo(int id);
ScriptStep Enter();
ScriptStep Escape();
ScriptStep Close();
ScriptStep Drop(std::vector<std::string> uris);
// Looks at the open page without acting; the test asserts inside.
ScriptStep Look(std::function<void(const ScriptedPage& page)> look);
// What happens outside the page between two steps, as a file, a slot or a fault changes;
// the page is not touched.
ScriptStep Meanwhile(std::function<void()> change);

// What the user does in the open-file dialog: chooses names in a folder, listed in the
// order the dialog shows them (its sort column and direction), or cancels. A choice goes
// through the rules of the Qt chooser: names that are missing or folders are the dialog's
// own refusal, files ChoiceRefusal names are refused, and in either case the dialog stays
// open for the next result; then TakeChoice lays the choice out, or closes the dialog with
// nothing chosen.
struct OpenFileResult {
    bool cancel = false;
    std::string folder;
    std::vector<std::string> names;
};
OpenFileResult Choice(std::string folder, std::vector<std::string> names);
OpenFileResult Cancelled();

// What the pages asked for.
struct ShownPage {
    int templateId;
    int ownerTemplateId; // 0 without an owner
};
struct ShownMessageBox {
    int ownerTemplateId;
    std::string text;
    std::string caption;
    unsigned style;
    int answer;
};
struct OpenFileCall {
    int ownerTemplateId;
    const char* file;   // the buffer the dialog fills
    char fileFirstByte; // as the call found it: 0 is an empty name field
    std::size_t fileCapacity;
    const char* fileTitle;
    std::size_t fileTitleCapacity;
    std::string filterText;
    std::string filterPattern;
    std::string initialDirectory;
    bool allowMultiple;
    bool refuseReadOnly;
};
struct ScriptedNotification {
    std::string summary;
    std::string body;
    std::string offerLabel; // empty without an offer
    std::string offerPath;
};
// A word said to the screen reader.
struct ScriptedAnnouncement {
    int templateId;
    std::string text;
};
// A user action that could not be taken, or a wait the script had nothing for.
struct ScriptNote {
    int templateId;
    int controlId;
    std::string what;
};

// Installs itself as the dialog backend while it lives, and puts back the one it replaced.
class ScriptedBackend final : public DialogBackend {
public:
    ScriptedBackend();
    ~ScriptedBackend() override;
    ScriptedBackend(const ScriptedBackend&) = delete;
    ScriptedBackend& operator=(const ScriptedBackend&) = delete;

    void Queue(std::vector<ScriptStep> steps);
    // Steps for the page of the next RunWhileBusy, played on the page's thread while its
    // work runs.
    void QueueWhileBusy(std::vector<ScriptStep> steps);
    void QueueAnswers(std::vector<int> answers);
    void QueueOpenFile(OpenFileResult result);

    // Called on every entry of the trace as it is made, e.g. to look at program slots at
    // that moment.
    void Observe(std::function<void(const std::string& entry)> observer);

    const std::vector<ShownPage>& Pages() const { return pages_; }
    const std::vector<ShownMessageBox>& MessageBoxes() const { return messageBoxes_; }
    const std::vector<Cursor>& Cursors() const { return cursors_; }
    const std::vector<OpenFileCall>& OpenFileCalls() const { return openFileCalls_; }
    // The shares shown as progress, in order.
    const std::vector<double>& Progress() const { return progress_; }
    const std::vector<ScriptedNotification>& Notifications() const { return notifications_; }
    const std::vector<ScriptedAnnouncement>& Announcements() const { return announcements_; }
    // What the open-file dialog told the user when it refused a choice, in order.
    const std::vector<std::string>& ChoiceRefusals() const { return choiceRefusals_; }
    // Refused actions, and the waits that found the script empty.
    const std::vector<ScriptNote>& Notes() const { return notes_; }
    // Every call the pages made of their controls, in order ("enable 1007 on", "text 1044
    // 8A1B2C3D", "focus 1048", "cursor wait", "message Error! Wrong password length!",
    // "drops on", "busy", "progress 0.5", "idle", "progress off", "notify Encryption
    // finished", "announce 1 file chosen", "refused ..." for a refused choice), and the
    // user's actions ("press 1017", "drop 2", "choose"; "wait press 1017" for one made
    // while the page is busy).
    const std::vector<std::string>& Trace() const { return trace_; }
    bool ScriptRanDry() const { return ranDry_; }
    std::size_t StepsLeft() const { return steps_.size(); }
    std::size_t AnswersLeft() const { return answers_.size(); }
    std::size_t OpenFileResultsLeft() const { return openFileResults_.size(); }

    bool ShowDialog(const ModuleInstance& module, const DialogTemplate& dialog, PageHandle owner,
                    PageHandler handler) override;
    void ShowCursor(Cursor cursor) override;
    int ShowMessageBox(PageHandle owner, const char* text, const char* caption,
                       unsigned style) override;
    bool GetOpenFileName(PageHandle owner, OpenFileRequest& request) override;
    // Runs the work on a thread of its own and waits for it, between "busy" and "idle" in
    // the trace, playing the steps queued for a busy page meanwhile; `meanwhile` runs once
    // before the work and once after it.
    void RunWhileBusy(PageHandle page, const std::function<void()>& work,
                      const std::function<void()>& meanwhile) override;
    void ShowProgress(const char* title, std::size_t done, std::size_t files) override;
    void HideProgress() override;
    void ShowNotification(const char* summary, const char* body, FileOffer offer) override;

    void Note(int templateId, int controlId, std::string what);
    void Record(std::string entry);
    void RecordAnnouncement(ScriptedAnnouncement announcement);

private:
    std::deque<ScriptStep> steps_;
    std::deque<ScriptStep> whileBusy_;
    std::deque<int> answers_;
    std::deque<OpenFileResult> openFileResults_;
    std::function<void(const std::string&)> observer_;
    std::vector<ShownPage> pages_;
    std::vector<ShownMessageBox> messageBoxes_;
    std::vector<Cursor> cursors_;
    std::vector<OpenFileCall> openFileCalls_;
    std::vector<double> progress_;
    std::vector<ScriptedNotification> notifications_;
    std::vector<ScriptedAnnouncement> announcements_;
    std::vector<std::string> choiceRefusals_;
    std::vector<ScriptNote> notes_;
    std::vector<std::string> trace_;
    bool ranDry_ = false;
    DialogBackend* replaced_;
};

} // namespace corvane
