#include "app/run_pages.h"

#include "app/page_commands.h"
#include "app/wizard_slots.h"
#include "key/cipher_key.h"
#include "key/key_text.h"
#include "platform/files/file_metadata.h"
#include "platform/files/file_services.h"
#include "platform/files/random_source.h"
#include "transform/run_slots.h"
#include "transform/status_line.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

namespace corvane {

namespace {

// At most 33 characters and a NUL: enough to tell a text longer than a key.
constexpr int KeyTextCapacity = 34;

// The page stays ready for another try, with the focus back in the key edit.
void Refuse(const RunPageTraits& ids, PageHandle page, const char* message) {
    ShowMessageBox(page, message, "Error!", MessageOk);
    FocusControl(page, ids.keyEdit);
}

// How many fresh names a replacement tries before it gives up: each is new, so only
// another program creating names as fast as they are drawn could take them all.
constexpr int FreshNameTries = 16;

// Creates the replacement log beside the old one under a name that no file bore a moment
// before (created exclusively), so that a leftover of an earlier run, or any file, at a
// name of ours never blocks the run. The name tells what it is, and ends in eight digits
// drawn now.
FileHandle CreateFreshLog(const char* logName, std::string& fresh) {
    for (int attempt = 0; attempt < FreshNameTries; ++attempt) {
        std::uint32_t word = 0;
        if (!DrawRandomWord(word)) {
            // Any name will do where no random word can be had: the creation is exclusive.
            word = static_cast<std::uint32_t>(attempt);
        }
        char digits[9];
        std::snprintf(digits, sizeof digits, "%08x", static_cast<unsigned>(word));
        fresh = TemporaryName(logName) + "." + digits;
        const FileHandle log = OpenFile(fresh.c_str(), FileAccess::Write,
                                        FileDisposition::CreateNew, CreatePermissions::OwnerOnly);
        if (log != InvalidFileHandle || errno != EEXIST) {
            return log;
        }
    }
    return InvalidFileHandle;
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
    std::string fresh;
    const FileHandle log = CreateFreshLog(logName, fresh);
    if (log == InvalidFileHandle) {
        return InvalidFileHandle;
    }
    FileEntry made;
    bool ready = InspectFile(log, made);
    if (ready) {
        made.mode = existing.mode & 0777; // never a set-id bit
        ready = CopyOwnerAndMode(log, made) && ReplaceFile(fresh.c_str(), logName);
    }
    if (!ready) {
        CloseFile(log);
        DeleteFile(fresh.c_str());
        return InvalidFileHandle;
    }
    return log;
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

std::string Files(std::size_t count) {
    return std::to_string(count) + (count == 1 ? " file " : " files ");
}

// The page itself stays silent after a run; the desktop tells how it went and where the
// log is.
void NotifyRunEnd(const RunPageTraits& ids, const RunProgress& progress,
                  const std::string& logPath) {
    const bool encrypt = ids.direction == RunDirection::Encrypt;
    const char* done = encrypt ? "encrypted" : "decrypted";
    const std::size_t rewritten = progress.rewritten;
    const std::size_t files = progress.files;
    const std::string body = Files(rewritten) + done + ", " + Files(files - rewritten) + "not " +
                             done + "\nRun log: " + logPath;
    ShowNotification(encrypt ? "Encryption finished" : "Decryption finished", body.c_str());
}

void Run(const RunPageTraits& ids, PageHandle page) {
    // The log goes to the folder the program started from; the run itself uses full paths.
    const bool inStartDirectory = SetCurrentDirectory(StartDirectory);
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
    // The window stays alive while the run goes on; the page thread leaves the slots and
    // the log to the run until it has ended.
    RunProgress progress;
    std::optional<LogFailure> logFailure;
    RunWhileBusy(
        page,
        [&ids, &progress, &logFailure] {
            logFailure =
                ProcessSelection(ids.direction, SelectionDirectory, FileSelection, &progress);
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
    NotifyRunEnd(ids, progress, logPath);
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
