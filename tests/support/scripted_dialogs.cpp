#include "tests/support/scripted_dialogs.h"

#include <algorithm>
#include <exception>
#include <filesystem>
#include <sstream>
#include <system_error>
#include <thread>
#include <utility>

namespace corvane {

namespace {

int TemplateIdOf(PageHandle page) {
    return page != nullptr ? page->Template().id : 0;
}

// Qt's dialog takes only names it finds, and opens a folder rather than choosing it.
std::string DialogsOwnRefusal(const std::vector<std::string>& paths) {
    if (paths.empty()) {
        return "nothing chosen";
    }
    for (const std::string& path : paths) {
        std::error_code error;
        // The error_code overload does not throw. A path whose status cannot be read yields an
        // unknown type, for which exists() is false, so it is refused as not found; so is a
        // symbolic link with no target, because status follows links.
        const std::filesystem::file_status status = std::filesystem::status(path, error);
        if (!std::filesystem::exists(status)) {
            return path + ": not found";
        }
        if (std::filesystem::is_directory(status)) {
            return path + ": a folder";
        }
    }
    return {};
}

} // namespace

// Builds one ControlState per template control in the same order, so an index from ControlIndex
// fits both lists. The template is held by reference and must outlive the page.
ScriptedPage::ScriptedPage(ScriptedBackend& backend, const DialogTemplate& dialog, PageHandle owner,
                           PageHandler handler)
    : backend_(backend), dialog_(dialog), owner_(owner), handler_(handler),
      menu_(StandardWindowMenu()) {
    for (const auto& control : dialog.controls) {
        ControlState state;
        // An edit starts empty even if its template carries text; other kinds start with their
        // caption.
        if (control.kind != ControlKind::Edit && control.text != nullptr) {
            state.text = control.text;
        }
        state.enabled = (control.flags & ControlFlag::Disabled) == 0;
        controls_.push_back(state);
    }
}

const ControlTemplate* ScriptedPage::Find(int id) const {
    const int index = ControlIndex(dialog_, id);
    return index < 0 ? nullptr : &dialog_.controls[static_cast<std::size_t>(index)];
}

// Returns null for an id the template lacks. The pointer stays good for the page's life, since
// controls_ does not grow after construction.
ScriptedPage::ControlState* ScriptedPage::State(int id) {
    const int index = ControlIndex(dialog_, id);
    return index < 0 ? nullptr : &controls_[static_cast<std::size_t>(index)];
}

const ScriptedPage::ControlState* ScriptedPage::State(int id) const {
    const int index = ControlIndex(dialog_, id);
    return index < 0 ? nullptr : &controls_[static_cast<std::size_t>(index)];
}

// The common gate for actions aimed at a control. The action is traced before it is judged, so a
// press on a disabled 1017 leaves "press 1017" in the trace as well as a "press: disabled" note.
bool ScriptedPage::Usable(int id, const char* action) {
    backend_.Record(std::string(action) + " " + std::to_string(id));
    if (ended_) {
        backend_.Note(dialog_.id, id, std::string(action) + ": the page has ended");
        return false;
    }
    const ControlState* state = State(id);
    // NoControlId is refused even if a control in the template carries it, since it cannot single
    // one out.
    if (state == nullptr || id == NoControlId) {
        backend_.Note(dialog_.id, id, std::string(action) + ": no such control");
        return false;
    }
    if (!state->enabled) {
        backend_.Note(dialog_.id, id, std::string(action) + ": disabled");
        return false;
    }
    return true;
}

void ScriptedPage::Send(int id) {
    Handle(PageEvent::Command, id);
}

void ScriptedPage::Handle(PageEvent event, int id) {
    handler_(this, event, id);
    TakeWaiting();
}

bool ScriptedPage::Wait(const std::string& what, ScriptStep act,
                        std::function<bool(const ScriptedPage&)> asksToEnd) {
    if (!busy_) {
        return false;
    }
    backend_.Record("wait " + what);
    waiting_.push_back(Waiting{std::move(act), std::move(asksToEnd)});
    return true;
}

// As a Qt page takes the input it held: a request to end, wherever it came, ends the page
// before anything else can lead to another page.
void ScriptedPage::TakeWaiting() {
    if (busy_ || waiting_.empty()) {
        return;
    }
    std::vector<Waiting> waiting = std::exchange(waiting_, {});
    for (const Waiting& each : waiting) {
        if (each.asksToEnd && each.asksToEnd(*this)) {
            Send(CommandCancel);
            return;
        }
    }
    for (const Waiting& each : waiting) {
        if (ended_) {
            return;
        }
        each.act(*this);
    }
}

// Looks for a tab stop from a template index, not an id, and leaves the page without focus when
// there is none.
void ScriptedPage::FocusFirstFrom(int index) {
    const int at = FirstTabStop(dialog_, index, EnabledAt());
    focus_ = at >= 0 ? dialog_.controls[static_cast<std::size_t>(at)].id : NoControlId;
}

// The returned function reads the live state through this page, so it sees later enabling and must
// not outlive the page.
ControlEnabled ScriptedPage::EnabledAt() const {
    return [this](int index) { return controls_[static_cast<std::size_t>(index)].enabled; };
}

void ScriptedPage::Press(int id) {
    if (Wait("press " + std::to_string(id), corvane::Press(id),
             [id](const ScriptedPage& page) { return id == CommandCancel && page.Enabled(id); })) {
        return;
    }
    if (!Usable(id, "press")) {
        return;
    }
    const ControlTemplate& control = *Find(id);
    if (!IsButton(control.kind)) {
        backend_.Note(dialog_.id, id, "press: not a button");
        return;
    }
    focus_ = id;
    if (control.kind == ControlKind::AutoRadioButton) {
        // An automatic radio button checks itself and clears the others of its group.
        const int index = ControlIndex(dialog_, id);
        for (int at = NextInGroup(dialog_, index); at != index; at = NextInGroup(dialog_, at)) {
            if (dialog_.controls[static_cast<std::size_t>(at)].kind ==
                ControlKind::AutoRadioButton) {
                controls_[static_cast<std::size_t>(at)].checked = false;
            }
        }
        controls_[static_cast<std::size_t>(index)].checked = true;
    }
    Send(id);
}

void ScriptedPage::Type(int id, const std::string& text) {
    if (Wait("type " + std::to_string(id), corvane::Type(id, text))) {
        return;
    }
    if (!Usable(id, "type")) {
        return;
    }
    if (Find(id)->kind != ControlKind::Edit) {
        backend_.Note(dialog_.id, id, "type: not an edit");
        return;
    }
    focus_ = id;
    State(id)->text = text;
}

void ScriptedPage::TabTo(int id) {
    if (Wait("tab to " + std::to_string(id), corvane::TabTo(id))) {
        return;
    }
    if (!Usable(id, "tab to")) {
        return;
    }
    const ControlTemplate& control = *Find(id);
    if ((control.flags & ControlFlag::TabStop) == 0 || !TakesFocus(control.kind)) {
        backend_.Note(dialog_.id, id, "tab to: not a tab stop");
        return;
    }
    focus_ = id;
}

void ScriptedPage::Enter() {
    if (Wait("enter", corvane::Enter())) {
        return;
    }
    backend_.Record("enter");
    if (ended_) {
        backend_.Note(dialog_.id, NoControlId, "enter: the page has ended");
        return;
    }
    Send(EnterCommand(dialog_, EnabledAt()));
}

void ScriptedPage::Escape() {
    if (Wait("escape", corvane::Escape(), [](const ScriptedPage&) { return true; })) {
        return;
    }
    backend_.Record("escape");
    if (ended_) {
        backend_.Note(dialog_.id, NoControlId, "escape: the page has ended");
        return;
    }
    Send(CommandCancel);
}

void ScriptedPage::Close() {
    if (Wait("close", corvane::Close(), [](const ScriptedPage& page) {
            return std::find(page.menu_.begin(), page.menu_.end(), "Close") != page.menu_.end();
        })) {
        return;
    }
    backend_.Record("close");
    if (ended_) {
        backend_.Note(dialog_.id, NoControlId, "close: the page has ended");
        return;
    }
    if (std::find(menu_.begin(), menu_.end(), "Close") == menu_.end()) {
        backend_.Note(dialog_.id, NoControlId, "close: no Close in the window menu");
        return;
    }
    Send(CommandCancel);
}

void ScriptedPage::Drop(const std::vector<std::string>& uris) {
    backend_.Record("drop " + std::to_string(uris.size()));
    if (ended_) {
        backend_.Note(dialog_.id, NoControlId, "drop: the page has ended");
        return;
    }
    if (!acceptsDrops_ || busy_) {
        backend_.Note(dialog_.id, NoControlId, "drop: the page takes no drops");
        return;
    }
    dropped_ = uris;
    Handle(PageEvent::Drop, 0);
    dropped_.clear();
}

void ScriptedPage::SetAcceptDrops(bool accept) {
    backend_.Record(accept ? "drops on" : "drops off");
    acceptsDrops_ = accept;
}

void ScriptedPage::Announce(const std::string& text) {
    backend_.RecordAnnouncement(ScriptedAnnouncement{dialog_.id, text});
}

// Just marks the page. The object lives on until ShowDialog's loop notices, so a handler may still
// use the page after ending it. The result goes to the trace and nowhere else.
void ScriptedPage::End(int result) {
    backend_.Record("end " + std::to_string(dialog_.id) + " " + std::to_string(result));
    ended_ = true;
}

void ScriptedPage::SetChecked(int id, bool checked) {
    backend_.Record("check " + std::to_string(id) + (checked ? " on" : " off"));
    const ControlTemplate* control = Find(id);
    if (control != nullptr && control->kind == ControlKind::AutoRadioButton) {
        // State cannot be null here, as Find has already found the same id.
        State(id)->checked = checked;
    }
}

bool ScriptedPage::Checked(int id) const {
    const ControlState* state = State(id);
    return state != nullptr && state->checked;
}

void ScriptedPage::SetEnabled(int id, bool enabled) {
    backend_.Record("enable " + std::to_string(id) + (enabled ? " on" : " off"));
    ControlState* state = State(id);
    if (state == nullptr) {
        return;
    }
    state->enabled = enabled;
    // Focus does not stay on a control that can no longer take it.
    if (!enabled && focus_ == id) {
        // The control is already marked disabled at this point, so the search sees it as such; it
        // begins at the control after it.
        FocusFirstFrom(ControlIndex(dialog_, id) + 1);
    }
}

bool ScriptedPage::Enabled(int id) const {
    const ControlState* state = State(id);
    return state != nullptr && state->enabled;
}

void ScriptedPage::SetFocus(int id) {
    backend_.Record("focus " + std::to_string(id));
    if (State(id) != nullptr) {
        focus_ = id;
    }
}

std::string ScriptedPage::Text(int id) const {
    const ControlState* state = State(id);
    return state != nullptr ? state->text : std::string();
}

void ScriptedPage::SetText(int id, const std::string& text) {
    backend_.Record("text " + std::to_string(id) + " " + text);
    if (ControlState* state = State(id)) {
        state->text = text;
    }
}

// The step factories capture their arguments by value, because a step runs later, when the
// caller's own arguments may be gone.
ScriptStep Press(int id) {
    return [id](ScriptedPage& page) { page.Press(id); };
}

ScriptStep Type(int id, std::string text) {
    return [id, text = std::move(text)](ScriptedPage& page) { page.Type(id, text); };
}

ScriptStep TabTo(int id) {
    return [id](ScriptedPage& page) { page.TabTo(id); };
}

ScriptStep Enter() {
    return [](ScriptedPage& page) { page.Enter(); };
}

ScriptStep Escape() {
    return [](ScriptedPage& page) { page.Escape(); };
}

ScriptStep Close() {
    return [](ScriptedPage& page) { page.Close(); };
}

ScriptStep Drop(std::vector<std::string> uris) {
    return [uris = std::move(uris)](ScriptedPage& page) { page.Drop(uris); };
}

ScriptStep Look(std::function<void(const ScriptedPage& page)> look) {
    return [look = std::move(look)](ScriptedPage& page) { look(page); };
}

ScriptStep Meanwhile(std::function<void()> change) {
    return [change = std::move(change)](ScriptedPage&) { change(); };
}

// The folder may end in a slash or not. An empty list of names is not a cancel: the dialog refuses
// it as "nothing chosen" and goes on to the next result.
OpenFileResult Choice(std::string folder, std::vector<std::string> names) {
    return OpenFileResult{false, std::move(folder), std::move(names)};
}

OpenFileResult Cancelled() {
    return OpenFileResult{true, {}, {}};
}

// replaced_ is the last member declared, so the queues and records exist before the backend is
// installed. Backends that overlap must be destroyed in reverse order for the right one to be put
// back.
ScriptedBackend::ScriptedBackend() : replaced_(InstallDialogBackend(this)) {}

ScriptedBackend::~ScriptedBackend() {
    InstallDialogBackend(replaced_);
}

void ScriptedBackend::Queue(std::vector<ScriptStep> steps) {
    for (auto& step : steps) {
        steps_.push_back(std::move(step));
    }
}

void ScriptedBackend::QueueWhileBusy(std::vector<ScriptStep> steps) {
    for (auto& step : steps) {
        whileBusy_.push_back(std::move(step));
    }
}

void ScriptedBackend::QueueAnswers(std::vector<int> answers) {
    answers_.insert(answers_.end(), answers.begin(), answers.end());
}

void ScriptedBackend::QueueOpenFile(OpenFileResult result) {
    openFileResults_.push_back(std::move(result));
}

void ScriptedBackend::Observe(std::function<void(const std::string& entry)> observer) {
    observer_ = std::move(observer);
}

void ScriptedBackend::Note(int templateId, int controlId, std::string what) {
    notes_.push_back(ScriptNote{templateId, controlId, std::move(what)});
}

// The entry is stored before the observer runs, so an observer that reads Trace() finds it at the
// end. The call happens on the caller's thread, before the recorded request goes on.
void ScriptedBackend::Record(std::string entry) {
    trace_.push_back(std::move(entry));
    if (observer_) {
        observer_(trace_.back());
    }
}

void ScriptedBackend::RecordAnnouncement(ScriptedAnnouncement announcement) {
    announcements_.push_back(std::move(announcement));
    Record("announce " + announcements_.back().text);
}

bool ScriptedBackend::ShowDialog(const ModuleInstance& /*module*/, const DialogTemplate& dialog,
                                 PageHandle owner, PageHandler handler) {
    // Once the script has run dry no further page opens, so a page loop that would show
    // the same page again ends instead of waiting forever.
    if (ranDry_) {
        Note(dialog.id, NoControlId, "show: refused, the script has run dry");
        return false;
    }
    pages_.push_back(ShownPage{dialog.id, TemplateIdOf(owner)});
    Record("show " + std::to_string(dialog.id));
    ScriptedPage page(*this, dialog, owner, handler);
    page.Handle(PageEvent::Open, 0);
    if (page.FocusId() == NoControlId) {
        page.FocusFirstFrom(0);
    }
    while (!page.Ended()) {
        if (steps_.empty()) {
            ranDry_ = true;
            Note(dialog.id, NoControlId, "wait: the script has run dry");
            page.Send(CommandCancel);
            if (!page.Ended()) {
                page.End(0);
            }
            break;
        }
        ScriptStep step = std::move(steps_.front());
        steps_.pop_front();
        step(page);
    }
    return true;
}

void ScriptedBackend::ShowCursor(Cursor cursor) {
    cursors_.push_back(cursor);
    Record(cursor == Cursor::Wait ? "cursor wait" : "cursor arrow");
}

int ScriptedBackend::ShowMessageBox(PageHandle owner, const char* text, const char* caption,
                                    unsigned style) {
    Record(std::string("message ") + caption + " " + text);
    // Used when no answer is queued: No for a yes/no box, OK for others. A queued answer is
    // returned as it is, without a check against the style.
    int answer = (style & MessageYesNo) != 0 ? AnswerNo : AnswerOk;
    if (answers_.empty()) {
        ranDry_ = true;
        Note(TemplateIdOf(owner), NoControlId, "message box: the script has run dry");
    } else {
        answer = answers_.front();
        answers_.pop_front();
    }
    messageBoxes_.push_back(ShownMessageBox{TemplateIdOf(owner), text, caption, style, answer});
    return answer;
}

bool ScriptedBackend::GetOpenFileName(PageHandle owner, OpenFileRequest& request) {
    Record("choose");
    const auto text = [](const char* value) { return value != nullptr ? value : ""; };
    // Recorded before any choice is laid out, so the first byte shows the buffer as the caller
    // passed it. It is read only when there is a buffer with room, and null strings become empty
    // ones.
    openFileCalls_.push_back(OpenFileCall{
        TemplateIdOf(owner), request.file,
        request.file != nullptr && request.fileCapacity > 0 ? request.file[0] : '\0',
        request.fileCapacity, request.fileTitle, request.fileTitleCapacity,
        text(request.filterText), text(request.filterPattern), text(request.initialDirectory),
        request.allowMultiple, request.refuseReadOnly});
    const auto refuse = [this](const std::string& refusal) {
        Record("refused " + refusal);
        choiceRefusals_.push_back(refusal);
    };
    // The dialog stays open after a refusal, and the next result is the user's next try.
    for (;;) {
        // Each pass uses up one result. A missing name followed by a good one leaves one refusal
        // and then returns true.
        if (openFileResults_.empty()) {
            ranDry_ = true;
            Note(TemplateIdOf(owner), NoControlId, "open-file: the script has run dry");
            return false;
        }
        const OpenFileResult result = std::move(openFileResults_.front());
        openFileResults_.pop_front();
        if (result.cancel) {
            return false;
        }
        std::vector<std::string> paths;
        for (const std::string& name : result.names) {
            // Adds a slash only where needed: "/tmp/a" and "x" give "/tmp/a/x", while "/" and "x"
            // give "/x".
            paths.push_back((!result.folder.empty() && result.folder.back() == '/'
                                 ? result.folder
                                 : result.folder + "/") +
                            name);
        }
        std::string refusal = DialogsOwnRefusal(paths);
        // ChoiceRefusal is asked only about paths that exist and are not folders.
        if (refusal.empty()) {
            refusal = ChoiceRefusal(request, paths);
        }
        if (!refusal.empty()) {
            refuse(refusal);
            continue;
        }
        // Unlike the refusals above, a failure here closes the dialog, so later results stay
        // queued.
        if (!TakeChoice(request, paths, refusal)) {
            refuse(refusal);
            return false;
        }
        return true;
    }
}

void ScriptedBackend::RunWhileBusy(PageHandle page, const std::function<void()>& work,
                                   const std::function<void()>& meanwhile) {
    Record("busy");
    meanwhile();
    // On a thread of its own, as the program runs it, so that the sanitizers see the page
    // thread hand the run over and take it back, and see what the user does meanwhile
    // beside it; nothing else of the page's happens meanwhile, so the trace keeps the
    // page's order.
    std::exception_ptr failure;
    std::thread worker([&work, &failure] {
        try {
            work();
        } catch (...) {
            failure = std::current_exception();
        }
    });
    auto* busy = dynamic_cast<ScriptedPage*>(page);
    if (busy != nullptr) {
        busy->busy_ = true;
        for (const ScriptStep& step : std::exchange(whileBusy_, {})) {
            step(*busy);
        }
    }
    worker.join();
    if (busy != nullptr) {
        busy->busy_ = false;
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
    meanwhile();
    Record("idle");
}

void ScriptedBackend::ShowProgress(const char* /*title*/, std::size_t done, std::size_t files) {
    // No files counts as a share of 0 instead of dividing by zero. One of two gives 0.5; one of
    // three is stored in full but traced as "progress 0.333333", the stream's default six digits.
    const double share = files == 0 ? 0.0 : static_cast<double>(done) / static_cast<double>(files);
    progress_.push_back(share);
    std::ostringstream entry;
    entry << "progress " << share;
    Record(entry.str());
}

void ScriptedBackend::HideProgress() {
    Record("progress off");
}

void ScriptedBackend::ShowNotification(const char* summary, const char* body, FileOffer offer) {
    const bool offered = offer.label != nullptr && offer.path != nullptr;
    notifications_.push_back(
        ScriptedNotification{summary, body, offered ? offer.label : "", offered ? offer.path : ""});
    Record(std::string("notify ") + summary);
}

} // namespace corvane
