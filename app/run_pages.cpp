#include "app/run_pages.h"

#include "app/page_commands.h"
#include "app/run_slots.h"
#include "app/wizard_slots.h"
#include "files/file_metadata.h"
#include "files/file_services.h"
#include "key/cipher_key.h"
#include "key/key_text.h"
#include "transform/status_line.h"
#include "transform/temporary_file.h"

#include <optional>
#include <string>
#include <utility>

namespace corvane {

namespace {

// At most 33 characters and a NUL: enough to tell a text longer than a key.
constexpr int KeyTextCapacity = 34;

// The page stays ready for another try, with the focus back in the key edit.
void Refuse(const RunPageTraits& ids, PageHandle page, const char* message) {
    ShowMessageBox(page, message, "Error!", MessageOk);
    FocusControl(page, ids.keyEdit);
}

// Replaces the log's name, never its content: the new log is made under a fresh name
// beside it and renamed over it, so another name of the old log keeps what it holds, and
// only a regular file is ever replaced (a symbolic link there is refused, as on creation).
// At no moment is the name missing. The new log is this process's own, with the old
// one's permissions; where the replacement fails, the fresh name is removed again.
FileHandle ReplaceRunLog(const char* logName) {
    FileEntry existing;
    if (!LookupFile(logName, existing) || !existing.regular) {
        return InvalidFileHandle;
    }
    // A name drawn now, so that a leftover of an earlier run never blocks this one.
    std::optional<TemporaryFile> log =
        CreateFreshTemporaryFile(CurrentFolder, TemporaryName(logName));
    if (!log) {
        return InvalidFileHandle;
    }
    FileEntry mode = log->made;
    mode.mode = existing.mode & 0777; // never a set-id bit
    if (!CopyOwnerAndMode(log->file.get(), mode) || !ReplaceName(*log, logName)) {
        DiscardTemporaryFile(*log);
        return InvalidFileHandle;
    }
    return log->file.release();
}

// Creates the run log in the current directory, asking before it replaces one. The
// question is asked only where a log of that name is there to be replaced; a log that
// cannot be made for another reason (a folder the user may not write) is reported at once.
bool CreateRunLog(const RunPageTraits& ids, PageHandle page) {
    RunLog = OpenFile(ids.logName, FileAccess::Write, FileDisposition::CreateNew);
    if (RunLog != InvalidFileHandle) {
        return true;
    }
    FileEntry existing;
    if (!LookupFile(ids.logName, existing) || !existing.regular) {
        Refuse(ids, page, ids.creationFailure);
        return false;
    }
    const int answer =
        ShowMessageBox(page, ids.replaceQuestion, "Warning!", MessageYesNo | MessageIconWarning);
    if (answer != AnswerYes) {
        FocusControl(page, ids.keyEdit);
        return false;
    }
    RunLog = ReplaceRunLog(ids.logName);
    if (RunLog == InvalidFileHandle) {
        Refuse(ids, page, ids.creationFailure);
        return false;
    }
    return true;
}

// A run whose log could not be written stopped there; no line will tell the user what
// is done and what is not, so the page does.
void ReportLogFailure(const RunPageTraits& ids, PageHandle page, const LogFailure& failure) {
    std::string text = std::string(ids.logName) + " could not be written";
    if (failure.namesLeft) {
        text += ", so the run stopped after " + failure.name + ". The files after " + failure.name +
                " were left as they were; " + failure.name +
                " and the files before it were processed.";
    } else {
        text += ". Every file was processed, but the log may be incomplete.";
    }
    ShowMessageBox(page, text.c_str(), "Error!", MessageOk);
}

// The log was created in the current directory: the start folder, or where a failed
// change of folder left the program.
std::string LogPath(const RunPageTraits& ids, bool inStartDirectory) {
    char folder[DirectorySlotSize];
    std::string path = inStartDirectory              ? StartDirectory
                       : GetCurrentDirectory(folder) ? folder
                                                     : "";
    if (!path.empty() && path.back() != '/') {
        path += '/';
    }
    return path + ids.logName;
}

// How a run went, of the files whose lines were written: "3 files encrypted, 2 failed."
// A run stopped by its log says so; the message on the page tells the rest.
std::string RunCounts(const RunPageTraits& ids, const RunProgress& progress, bool stopped) {
    const bool encrypt = ids.direction == RunDirection::Encrypt;
    const std::size_t rewritten = progress.rewritten;
    return std::to_string(rewritten) + (rewritten == 1 ? " file " : " files ") +
           (encrypt ? "encrypted, " : "decrypted, ") + std::to_string(progress.done - rewritten) +
           " failed" + (stopped ? ", then the log could not be written." : ".");
}

// The page itself stays silent after a run; the desktop tells how it went, where the log
// is, and offers to open it.
void NotifyRunEnd(const RunPageTraits& ids, const RunProgress& progress, bool stopped,
                  const std::string& logPath) {
    const bool encrypt = ids.direction == RunDirection::Encrypt;
    const std::string body = RunCounts(ids, progress, stopped) + "\nRun log: " + logPath;
    // Where the start folder could not be told, the path is the bare name: nothing to open.
    const FileOffer offer{"Open the log", logPath.starts_with('/') ? logPath.c_str() : nullptr};
    ShowNotification(encrypt ? "Encryption finished" : "Decryption finished", body.c_str(), offer);
}

// A screen reader does not read the desktop's notification out on every desktop, and the
// page shows nothing new but its buttons, so it hears the counts from the page.
void AnnounceRunEnd(const RunPageTraits& ids, PageHandle page, const RunProgress& progress,
                    bool stopped) {
    const bool encrypt = ids.direction == RunDirection::Encrypt;
    const std::string text =
        std::string(encrypt ? "Encryption finished. " : "Decryption finished. ") +
        RunCounts(ids, progress, stopped);
    Announce(page, text.c_str());
}

void Run(const RunPageTraits& ids, PageHandle page) {
    // The log goes to the folder the program started from; the run itself uses full paths.
    const bool inStartDirectory = static_cast<bool>(SetCurrentDirectory(StartDirectory));
    char text[KeyTextCapacity];
    if (GetControlText(page, ids.keyEdit, text, KeyTextCapacity) != 8) {
        Refuse(ids, page, "Wrong password length!");
        return;
    }
    if (!ParseKeyText(text, KeySlot)) {
        Refuse(ids, page, "Password is invalid!");
        return;
    }
    if (!CreateRunLog(ids, page)) {
        return;
    }
    const std::string logPath = LogPath(ids, inStartDirectory);
    ShowCursor(Cursor::Wait);
    // The window stays alive while the run goes on. The run is handed what it works with,
    // the key among it, read here from the slots, and takes the log; the pinned folder
    // stays open until the page drops it, after the run.
    RunInputs inputs = TakeRunInputs(ids.direction, KeySlot, SelectionDirectory, FileSelection);
    RunProgress progress;
    std::optional<LogFailure> logFailure;
    RunWhileBusy(
        page,
        [&inputs, &progress, &logFailure] {
            logFailure = ProcessSelection(std::move(inputs), &progress);
        },
        [&ids, &progress] {
            ShowProgress(ids.direction == RunDirection::Encrypt ? "Encrypting files"
                                                                : "Decrypting files",
                         progress.done, progress.files);
        });
    HideProgress();
    KeySlot = 0;
    ShowCursor(Cursor::Arrow);
    if (logFailure) {
        ReportLogFailure(ids, page, *logFailure);
    }
    // A selection runs once per visit.
    EnableControl(page, ids.firstScreen, true);
    EnableControl(page, ids.runButton, false);
    NotifyRunEnd(ids, progress, logFailure.has_value(), logPath);
    AnnounceRunEnd(ids, page, progress, logFailure.has_value());
}

void HandleRunPage(const RunPageTraits& ids, PageHandle page, PageEvent event, int id) {
    if (event == PageEvent::Open) {
        TrimWindowMenu(page);
        return;
    }
    if (id == ids.runButton) {
        Run(ids, page);
    } else if (id == ids.firstScreen) {
        DropSelectionFolder();
        LeavePage(page, MainMenuState);
    } else {
        HandlePageCommand(page, id, ids.about);
    }
}

} // namespace

void EncryptRunHandler(PageHandle page, PageEvent event, int id) {
    HandleRunPage(EncryptRunTraits, page, event, id);
}

void DecryptRunHandler(PageHandle page, PageEvent event, int id) {
    HandleRunPage(DecryptRunTraits, page, event, id);
}

} // namespace corvane
