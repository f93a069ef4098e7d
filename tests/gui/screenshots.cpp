// The screenshot command: walks the program's real windows on sample files and writes a
// PNG of every page, the About box, the file dialog, each message box and a run page busy
// in its run into the folder named on the command line. Pages are also checked for
// proportions and clipped text.
//
//   QT_QPA_PLATFORM=offscreen corvane_screenshots FOLDER
#include "app/file_choice_pages.h"
#include "app/key_production_page.h"
#include "app/main_menu_page.h"
#include "app/page_loop.h"
#include "app/page_templates.h"
#include "app/run_pages.h"
#include "app/wizard_slots.h"
#include "files/file_fault_seam.h"
#include "tests/gui/modal_driver.h"
#include "tests/gui/page_checks.h"
#include "tests/gui/program_start.h"
#include "tests/gui/session_bus.h"
#include "tests/support/test_files.h"
#include "ui/qt/qt_application.h"
#include "ui/qt/qt_backend.h"

#include <QApplication>
#include <QDir>
#include <QFontMetrics>
#include <QLineEdit>
#include <QPainter>
#include <QTemporaryDir>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace corvane {

namespace {

namespace fs = std::filesystem;

// Set once by main before the walk begins. It hands out a reference so that main can assign to it
// and Shoot can read it without passing the folder through every step.
QString& OutputFolder() {
    static QString folder;
    return folder;
}

// Shoot raises the count before using it, so the first picture is 01 and the file names sort in
// the order of the walk.
int& ShotCount() {
    static int count = 0;
    return count;
}

// The window as drawn, under a strip that carries its caption: the offscreen platform
// draws no frame of its own.
void Shoot(QWidget* window, const QString& name) {
    // In the screen's pixels: at a scale of 2, twice as many each way.
    const QPixmap client = window->grab();
    // Sizes below come from the window in logical pixels, while the grabbed picture is in device
    // pixels; the ratio links the two.
    const qreal ratio = client.devicePixelRatio();
    const QSize size = window->size();
    const QFontMetrics metrics(window->font());
    // The strip is 1.6 line heights in whole numbers: a font 15 pixels high gives a strip of 24.
    const int strip = metrics.height() * 8 / 5;
    // The pixmap must be made in device pixels: a window of 400 by 300 with a strip of 24 at a
    // ratio of 2 needs 800 by 648.
    QPixmap shot((QSizeF(size.width(), size.height() + strip) * ratio).toSize());
    // From here the painter works in logical pixels, so the strip and the client picture can be
    // placed without scaling by hand, and the grabbed pixels are kept one to one.
    shot.setDevicePixelRatio(ratio);
    shot.fill(QColor(0xd8, 0xd8, 0xd8));
    QPainter painter(&shot);
    painter.setFont(window->font());
    painter.setPen(Qt::black);
    // Half a line height is left free at each side of the caption.
    painter.drawText(QRect(metrics.height() / 2, 0, size.width() - metrics.height(), strip),
                     Qt::AlignVCenter | Qt::AlignLeft, window->windowTitle());
    painter.drawPixmap(0, strip, client);
    // Painting has to be finished before the pixmap is saved, so the painter is ended here and not
    // left to its destructor.
    painter.end();
    // The number is padded to two digits with zeros: the first shot, named main-menu, becomes
    // 01-main-menu.png.
    const QString file = QStringLiteral("%1/%2-%3.png")
                             .arg(OutputFolder())
                             .arg(++ShotCount(), 2, 10, QChar('0'))
                             .arg(name);
    // A picture that cannot be written is reported and its page goes unchecked, but the walk goes
    // on, since the caller still acts on the window.
    if (!shot.save(file)) {
        ReportProblem("cannot write " + file.toStdString());
        return;
    }
    std::printf("%s\n", file.toLocal8Bit().constData());

    // A page of the program: check it as the window tests do.
    const QString pageName = window->objectName();
    // Only windows named after a template are checked; for others the saved picture is all. The
    // five characters of the prefix are cut off, so page-12 looks up template 12, and a number
    // without a template skips the checks.
    if (pageName.startsWith("page-")) {
        const DialogTemplate* dialog = FindDialogTemplate(ProgramModule(), pageName.mid(5).toInt());
        if (dialog != nullptr) {
            // Both checks run even if the first finds something; an empty string means no fault,
            // and each fault is reported under the shot's name.
            for (const std::string& fault :
                 {ProportionFaults(window, *dialog), ClippedTexts(window, *dialog)}) {
                if (!fault.empty()) {
                    ReportProblem(name.toStdString() + ": " + fault);
                }
            }
        }
    }
}

// Shoots the page, then acts on it.
ModalStep ShootPage(int templateId, const QString& name, std::function<void(QWidget*)> act) {
    // The picture comes first because the act may close the page or open another window over it.
    // Name and act are captured by value, as the step runs long after this function has returned.
    return OnPage(templateId, name.toStdString(), [name, act](QWidget* w) {
        Shoot(w, name);
        act(w);
    });
}

ModalStep ShootMessage(const QString& caption, const QString& name, int answer) {
    return OnMessageBox(caption, name.toStdString(), [name, answer](QWidget* w) {
        Shoot(w, name);
        ClickMessageButton(w, answer);
    });
}

ModalStep OpenFolder(const fs::path& folder) {
    return OnFileDialog("open " + folder.string(), [folder](QWidget* w) {
        EnterFileName(w, QString::fromStdString(folder.string()));
    });
}

// Selects the names once the dialog lists them.
ModalStep Select(const QStringList& names) {
    // A step is a label, a condition to wait for and an action. The label is cut to 60 characters
    // because the crowd of long names would otherwise make one of over 5000.
    return {"select " + names.join(' ').left(60).toStdString(),
            [names](QWidget* w) { return FileDialogLists(w, names); },
            [names](QWidget* w) { SelectInFileList(w, names); }};
}

// Types the names once the dialog lists its folder; shoots the dialog first.
ModalStep Type(const QStringList& names, const QString& name) {
    // Each name is put in quotes and followed by a space, so that two names go into the one name
    // field as "letter.txt" "sub/other.txt".
    QString text;
    for (const QString& each : names) {
        text += QStringLiteral("\"%1\" ").arg(each);
    }
    return {"type " + text.toStdString(), [](QWidget* w) { return FileDialogLists(w, {}); },
            [text, name](QWidget* w) {
                Shoot(w, name);
                EnterFileName(w, text);
            }};
}

void Retype(QWidget* page, int id, const QString& text) {
    // The field is emptied first so that the new key does not join the rejected one. The id must
    // belong to a line edit, for the cast gives null for any other control.
    qobject_cast<QLineEdit*>(Control(page, id))->clear();
    TypeInto(page, id, text);
}

void WriteSample(const fs::path& path, std::size_t size) {
    // The stream is a temporary, so the file is flushed and closed by the end of this statement
    // and is complete when the caller goes on.
    std::ofstream(path, std::ios::binary) << std::string(size, 'c');
}

using test::FolderOfLength;

QUrl Url(const fs::path& path) {
    return QUrl::fromLocalFile(QString::fromStdString(path.string()));
}

// Shoots the page once it holds a choice, then acts on it.
ModalStep ShootChosen(int templateId, int choose, const QString& name,
                      std::function<void(QWidget*)> act) {
    // The page's name alone is not enough to wait for: the same page is already up when the files
    // are dropped on it. The disabled choose button is the sign that the choice has been taken.
    const QString page = QStringLiteral("page-%1").arg(templateId);
    return {name.toStdString(),
            [page, choose](QWidget* w) {
                return w->objectName() == page && !Control(w, choose)->isEnabled();
            },
            [name, act](QWidget* w) {
                Shoot(w, name);
                act(w);
            }};
}

int Walk() {
    QTemporaryDir scratch(QDir::tempPath() + "/corvane-screenshots-XXXXXX");
    if (!scratch.isValid()) {
        std::fprintf(stderr, "corvane_screenshots: no scratch folder\n");
        return 1;
    }
    // Symbolic links in the temporary folder's path are resolved here. All sample paths are built
    // on the result, among them the one that holdFirstFile compares for equality.
    const fs::path top = fs::canonical(scratch.path().toStdString());
    const fs::path start = top / "start";
    const fs::path samples = top / "samples";
    const fs::path many = top / "many";
    fs::create_directories(start);
    fs::create_directories(samples / "sub");
    fs::create_directories(many);
    // A home of the user's own, so that the dialog's places are the same on every machine.
    const fs::path home = top / "home";
    fs::create_directories(home / "Desktop");
    fs::create_directories(home / "Documents");
    fs::create_directories(top / "config");
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (top / "config").c_str(), 1);
    WriteSample(samples / "letter.txt", 13);
    WriteSample(samples / "NOTES", 16);
    WriteSample(samples / "photo.jpg", 2048);
    // An ordinary file in spite of its name: its refusal comes from the EACCES armed below, not
    // from its mode.
    WriteSample(samples / "readonly.txt", 5);
    WriteSample(samples / "sub" / "other.txt", 5);
    // Thirty names of 171 or 172 characters, 5150 in all, to be selected together for the refusal
    // of too many names.
    QStringList crowd;
    for (int index = 0; index < 30; ++index) {
        const std::string name = std::to_string(index) + std::string(170, 'n');
        WriteSample(many / name, 1);
        crowd.append(QString::fromStdString(name));
    }
    const fs::path deep = FolderOfLength(top, 261);
    WriteSample(deep / "x", 1);
    std::ofstream(start / "EncrLog.log") << "an old log\r\n";
    // A log there to be replaced, whose replacement then fails (see "decrypt-run").
    std::ofstream(start / "DecrLog.log") << "an old log\r\n";
    fs::current_path(start);

    // Refusals that root cannot meet by itself come through the file services' seam.
    ArmFileFault({FileCall::WriteAccess, 1, EACCES, "/readonly.txt"});
    // The 2 lets the folder pass once: selecting readonly.txt has to fail over the file itself,
    // and only the next selection, of the chosen files, is to meet the write-protected folder.
    ArmFileFault({FileCall::WriteAccess, 2, EROFS, "/samples"});

    // The decryption waits at its first file until the busy page has been shot.
    std::atomic<bool> reached = false;
    // Both flags are atomic because the run sets and reads them on its own thread while the page
    // is shot on another. They form a handshake: reached says the run is waiting, shot lets it go
    // on.
    std::atomic<bool> shot = false;
    const auto holdFirstFile = [&reached, &shot, first = (samples / "letter.txt").string()](
                                   FileCall call, const std::string& path) {
        if (call == FileCall::Open && path == first) {
            reached = true;
            // The wait is bounded at 20000 sleeps of at least a millisecond, some 20 seconds, so a
            // walk that goes wrong does not hang the run for good. Once shot is set, a later open
            // of the same file passes at once.
            for (int wait = 0; wait < 20000 && !shot; ++wait) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }
    };

    const QStringList chosen = {"letter.txt", "NOTES"};
    // Starts at a value other than 0, so that a program that never returned its code counts as
    // failed.
    int exitCode = -1;
    // The steps are a script for the windows that the last argument, the program itself, opens.
    // Their order must match what the program shows: a new question or message box needs a step of
    // its own at its place in the list.
    const std::string problems = PlayModals(
        {ShootPage(MainMenuPageId, "main-menu", [](QWidget* w) { Click(w, MainMenuAbout); }),
         ShootPage(AboutBoxId, "about", [](QWidget* w) { Click(w, CommandOk); }),
         OnPage(MainMenuPageId, "Produce key", [](QWidget* w) { Click(w, MainMenuNextStep); }),
         ShootPage(KeyProductionPageId, "key-production",
                   [](QWidget* w) { Click(w, KeyPageProduce); }),
         ShootPage(KeyProductionPageId, "key-produced",
                   [](QWidget* w) { Click(w, KeyPageFirstScreen); }),
         OnPage(MainMenuPageId, "Encrypt files",
                [](QWidget* w) {
                    Click(w, EncryptFilesChoice);
                    // A second picture of the menu, taken within the step, since the choice shows
                    // only between the two clicks.
                    Shoot(w, "main-menu-encrypt-chosen");
                    Click(w, MainMenuNextStep);
                }),
         ShootPage(EncryptChoicePageId, "encrypt-choice",
                   [](QWidget* w) { Click(w, EncryptChoiceTraits.choose); }),
         OpenFolder(samples),
         Type({"letter.txt", "sub/other.txt"}, "file-dialog"),
         ShootMessage("Open", "refused-two-folders", AnswerOk),
         Select({"readonly.txt"}),
         ShootMessage("Open", "refused-read-only-file", AnswerOk),
         Select(chosen),
         ShootMessage("Open", "refused-write-protected-folder", AnswerOk),
         Select(chosen),
         ShootPage(EncryptChoicePageId, "encrypt-choice-chosen",
                   [](QWidget* w) { Click(w, EncryptChoiceTraits.nextStep); }),
         ShootPage(EncryptRunPageId, "encrypt-run",
                   [](QWidget* w) {
                       // Seven digits, one short of the eight that the accepted key below has, to
                       // bring up the wrong length message.
                       TypeInto(w, EncryptRunTraits.keyEdit, "8BADF00");
                       Click(w, EncryptRunTraits.runButton);
                   }),
         ShootMessage("Error!", "error-wrong-length", AnswerOk),
         OnPage(EncryptRunPageId, "an invalid key",
                [](QWidget* w) {
                    // The right length this time, but G is not a hexadecimal digit, so the other
                    // key message appears.
                    Retype(w, EncryptRunTraits.keyEdit, "8BADF00G");
                    Click(w, EncryptRunTraits.runButton);
                }),
         ShootMessage("Error!", "error-invalid-key", AnswerOk),
         OnPage(EncryptRunPageId, "the key",
                [](QWidget* w) {
                    // Eight hexadecimal digits: the run gets past the key and on to the question
                    // about the old EncrLog.log.
                    Retype(w, EncryptRunTraits.keyEdit, "8BADF00D");
                    Click(w, EncryptRunTraits.runButton);
                }),
         ShootMessage("Warning!", "warning-replace-log", AnswerYes),
         ShootPage(EncryptRunPageId, "encrypt-run-done",
                   [](QWidget* w) { Click(w, EncryptRunTraits.firstScreen); }),
         OnPage(MainMenuPageId, "Decrypt files",
                [](QWidget* w) {
                    Click(w, DecryptFilesChoice);
                    Click(w, MainMenuNextStep);
                }),
         ShootPage(DecryptChoicePageId, "decrypt-choice",
                   [](QWidget* w) { Click(w, DecryptChoiceTraits.choose); }),
         OpenFolder(many),
         Select(crowd),
         ShootMessage("Open", "refused-too-many-names", AnswerOk),
         OnPage(DecryptChoicePageId, "Choose again",
                [](QWidget* w) { Click(w, DecryptChoiceTraits.choose); }),
         OpenFolder(deep),
         Select({"x"}),
         ShootMessage("Open", "refused-long-folder", AnswerOk),
         OnPage(DecryptChoicePageId, "Choose once more",
                [](QWidget* w) {
                    // Armed only now because earlier steps have already chosen files in the
                    // samples folder; a fault on the first such call, armed at the start, could
                    // have been used up by them.
                    ArmFileFault({FileCall::SetCurrentDirectory, 1, ENOENT, "/samples"});
                    Click(w, DecryptChoiceTraits.choose);
                }),
         OpenFolder(samples),
         Select(chosen),
         ShootMessage("Open", "refused-folder-not-current", AnswerOk),
         OnPage(DecryptChoicePageId, "drop a folder",
                [&samples](QWidget* w) {
                    // The folder is captured by reference, which holds because PlayModals plays
                    // the steps before Walk's locals go away.
                    DropOn(w, DecryptChoiceTraits.choose, {Url(samples / "sub")});
                }),
         ShootMessage("Error!", "refused-dropped-folder", AnswerOk),
         OnPage(DecryptChoicePageId, "drop the files",
                [&samples](QWidget* w) {
                    DropOn(w, DecryptChoiceTraits.choose,
                           {Url(samples / "letter.txt"), Url(samples / "NOTES")});
                }),
         ShootChosen(DecryptChoicePageId, DecryptChoiceTraits.choose, "decrypt-choice-dropped",
                     [](QWidget* w) { Click(w, DecryptChoiceTraits.nextStep); }),
         ShootPage(DecryptRunPageId, "decrypt-run",
                   [](QWidget* w) {
                       // The key of the encryption in small letters, so the walk also covers that
                       // spelling.
                       TypeInto(w, DecryptRunTraits.keyEdit, "8badf00d");
                       // The new log's mode is the first call after the question.
                       ArmFileFault({FileCall::CopyOwnerAndMode, 1, EIO, ""});
                       Click(w, DecryptRunTraits.runButton);
                   }),
         ShootMessage("Warning!", "warning-replace-decrypt-log", AnswerYes),
         ShootMessage("Error!", "error-could-not-create-log", AnswerOk),
         OnPage(DecryptRunPageId, "Decrypt again",
                [&](QWidget* w) {
                    // With the old log gone, the second try has no replacement to ask about, which
                    // is why no warning step follows.
                    fs::remove(start / "DecrLog.log");
                    // Installed just before the click, so the hold is in place when the run opens
                    // letter.txt, and the encryption's earlier open of that file was not held up.
                    SetFileCallObserver(holdFirstFile);
                    Click(w, DecryptRunTraits.runButton);
                }),
         WhileBusy(
             DecryptRunPageId, "decrypt-run-busy", [&reached] { return reached.load(); },
             [&shot](QWidget* w) {
                 Shoot(w, "decrypt-run-busy");
                 // Must come after the picture: this releases the run, and set any earlier it
                 // could let the page finish before it was shot.
                 shot = true;
             }),
         ShootPage(DecryptRunPageId, "decrypt-run-done",
                   [](QWidget* w) { Click(w, CommandCancel); })},
        [&] { exitCode = RunProgramFromMainMenu(); });
    // The faults are armed outside Walk's own variables, so any left over are cleared here.
    ResetFileFaults();
    // Steps out of the scratch folder before QTemporaryDir removes it on return.
    fs::current_path(top.parent_path());
    // Both must be right: the steps may all have played while the program ended with an error, or
    // the other way round.
    if (!problems.empty() || exitCode != 0) {
        std::fprintf(stderr, "corvane_screenshots: %s(exit code %d)\n", problems.c_str(), exitCode);
        return 1;
    }
    return 0;
}

} // namespace

} // namespace corvane

int main(int argc, char** argv) {
    // A wrong command line gives 2, a failed walk or an output folder that cannot be made gives 1.
    if (argc != 2) {
        std::fprintf(stderr, "usage: QT_QPA_PLATFORM=offscreen %s FOLDER\n", argv[0]);
        return 2;
    }
    // What the run tells the desktop stays on a bus of the walk's own.
    const corvane::PrivateSessionBus bus;
    // Qt is shown only the program's name, so FOLDER is not read as one of its options and argv[1]
    // stays as given for the lines below. QApplication keeps a reference to this count, which
    // therefore has to outlive it.
    int toolkitArgc = 1;
    QApplication application(toolkitArgc, argv);
    corvane::qt::SetUpApplication();
    // Made absolute before the walk, which changes the current directory; a relative folder would
    // afterwards point into the scratch folder.
    corvane::OutputFolder() = QDir(QString::fromLocal8Bit(argv[1])).absolutePath();
    if (!QDir().mkpath(corvane::OutputFolder())) {
        std::fprintf(stderr, "corvane_screenshots: cannot make %s\n", argv[1]);
        return 1;
    }
    // Declared after the application and the bus, so it is destroyed before either of them.
    corvane::QtDialogBackend backend;
    corvane::InstallDialogBackend(&backend);
    const int result = corvane::Walk();
    // The installed pointer refers to a local, so it is withdrawn before the backend goes out of
    // scope.
    corvane::InstallDialogBackend(nullptr);
    return result;
}
