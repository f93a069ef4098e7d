// The Qt backend's open-file dialog, driven as the user drives it: what it starts with,
// the selection it lays out, and the choices it refuses.
#include "files/file_fault_seam.h"
#include "tests/gui/modal_driver.h"
#include "tests/support/test_files.h"
#include "ui/dialog_services.h"

#include <QApplication>
#include <QComboBox>
#include <QCompleter>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTreeView>
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <pwd.h>
#include <string>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace corvane {

namespace {

namespace fs = std::filesystem;

// The stream is a temporary that closes at the end of the statement, so the seven bytes are
// written out before the function returns and a dialog opened next can list the file.
void WriteFile(const fs::path& path) {
    std::ofstream(path) << "content";
}

using test::FolderOfLength;

// Runs one test of this program again in a program of its own, with `environment`
// (NAME=VALUE words of the shell) before it: Qt takes its screen, scale and locale once,
// when the application starts. Gives what it wrote when it did not pass.
std::string RunAgain(const std::string& test, const std::string& environment,
                     const std::string& folder) {
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    const std::string log = folder + "/child.log";
    const std::string command =
        environment + " '" + self + "' --gtest_filter=" + test + " >'" + log + "' 2>&1";
    const int status = std::system(command.c_str());
    std::ifstream written(log);
    const std::string output((std::istreambuf_iterator<char>(written)),
                             std::istreambuf_iterator<char>());
    const bool passed = WIFEXITED(status) && WEXITSTATUS(status) == 0 &&
                        output.find("[  PASSED  ] 1 test") != std::string::npos;
    return passed ? std::string() : command + "\n" + output;
}

// Gives each test a fresh folder with a.bin, b.bin, README and sub/c.bin, and a request whose
// results land in the fixture's own buffers. A test describes the user's actions as steps, hands
// them to Choose and then reads file_, title_ and request_. The current folder belongs to the
// whole process, so it is saved in SetUp and put back in TearDown.
class QtOpenFileDialog : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(scratch_.isValid());
        // Links in the path are resolved because the tests compare it with fs::current_path(),
        // which reports the resolved path. Where the temporary folder is reached through a link,
        // the raw path would differ.
        folder_ = QDir(scratch_.path()).canonicalPath().toStdString();
        for (const char* name : {"a.bin", "b.bin", "README"}) {
            WriteFile(fs::path(folder_) / name);
        }
        fs::create_directory(fs::path(folder_) / "sub");
        WriteFile(fs::path(folder_) / "sub" / "c.bin");
        startDirectory_ = fs::current_path();
        request_.file = file_;
        // Both capacities come from the arrays, so they follow when an array's size is changed.
        // The message expected for an oversized choice names 5000 and would have to change too.
        request_.fileCapacity = sizeof file_;
        request_.fileTitle = title_;
        request_.fileTitleCapacity = sizeof title_;
        request_.filterText = "All Files (*.*)";
        request_.filterPattern = "*";
        // Differs from the scratch folder, so a test that wants the files has to go there first
        // with OpenFolder or EnterFileName.
        request_.initialDirectory = "/";
    }

    // A successful choice leaves the process in the scratch folder, which is deleted with the
    // fixture after this. Without the way back, fs::current_path() in the next SetUp would throw.
    void TearDown() override { fs::current_path(startDirectory_); }

    // Plays the steps against the dialog; returns its result.
    bool Choose(std::vector<ModalStep> steps) {
        bool chosen = false;
        // A problem in the steps is reported here without ending the test, so the caller still
        // gets the dialog's result. `chosen` is written while PlayModals runs and is settled when
        // it returns.
        EXPECT_EQ(
            PlayModals(std::move(steps), [&] { chosen = GetOpenFileName(nullptr, request_); }), "");
        return chosen;
    }

    // Its condition holds for any file dialog, whatever it lists. A step that needs the folder's
    // files must therefore wait for them itself, as EnterNames and SelectNames do with
    // FileDialogLists.
    static ModalStep OpenFolder(const std::string& folder) {
        return {"open " + folder,
                [](QWidget* w) { return qobject_cast<QFileDialog*>(w) != nullptr; },
                [folder](QWidget* w) { EnterFileName(w, QString::fromStdString(folder)); }};
    }

    // Typed in the name field: one name as it is, several each in quotes.
    static ModalStep EnterNames(const QStringList& names) {
        // The names a.bin and sub/c.bin become "a.bin" "sub/c.bin" with a blank after each closing
        // quote. A single name gets no quotes, and an empty list gives empty text.
        QString text = names.size() == 1 ? names.front() : QString();
        if (names.size() > 1) {
            for (const QString& name : names) {
                text += QStringLiteral("\"%1\" ").arg(name);
            }
        }
        // Only the step's label is cut to 60 characters, which keeps a failure readable; the
        // action types the whole text.
        return {"enter " + text.left(60).toStdString(),
                [names](QWidget* w) { return FileDialogLists(w, names); },
                [text](QWidget* w) { EnterFileName(w, text); }};
    }

    // Clicked in the list, then Open; with `sortAgain` the list sorts itself in between.
    static ModalStep SelectNames(const QStringList& names, bool sortAgain = false) {
        return {"select " + names.join(' ').left(60).toStdString(),
                [names](QWidget* w) { return FileDialogLists(w, names); },
                [names, sortAgain](QWidget* w) { SelectInFileList(w, names, sortAgain); }};
    }

    // Looks for the expected words anywhere in the message, so a case can give just the part that
    // matters. OK is clicked even when the words are missing, so that the box does not block the
    // steps after it.
    static ModalStep Refusal(const std::string& expected) {
        return OnMessageBox("Open", "refusal: " + expected, [expected](QWidget* w) {
            EXPECT_NE(MessageText(w).toStdString().find(expected), std::string::npos)
                << MessageText(w).toStdString();
            ClickMessageButton(w, AnswerOk);
        });
    }

    // Copies by count because the result has NULs inside, where a plain C string would stop. The
    // count must not exceed the size of file_.
    std::string Selection(std::size_t bytes) const { return std::string(file_, bytes); }

    // The places the dialog offers, each as its path, as it opens now.
    std::vector<std::string> SidebarPlaces() {
        std::vector<std::string> shown;
        // Escape cancels the dialog, so false is the right result here. The list is filled through
        // a reference while the dialog is open and is complete once Choose returns.
        EXPECT_FALSE(Choose({OnFileDialog("look at the sidebar", [&shown](QWidget* w) {
            for (const QUrl& url : qobject_cast<QFileDialog*>(w)->sidebarUrls()) {
                shown.push_back(url.toLocalFile().toStdString());
            }
            PressKey(w, Qt::Key_Escape);
        })}));
        return shown;
    }

    // Asks the password database for the effective user, so a different or missing USER variable
    // does not change the answer.
    static std::string UserName() { return ::getpwuid(::geteuid())->pw_name; }

    ScopedFileFaults faults_;
    QTemporaryDir scratch_;
    std::string folder_;
    fs::path startDirectory_;
    char file_[5000] = {};
    char title_[260] = {};
    OpenFileRequest request_;
};

TEST_F(QtOpenFileDialog, StartsEmptyInTheInitialFolderAndListsNamesWithoutADot) {
    const QString folder = QString::fromStdString(folder_);
    // Listed and choosable: a filter that does not match shows a name disabled, or not.
    const auto lists = [folder](QWidget* w) {
        auto* model = w->findChild<QFileSystemModel*>();
        const auto choosable = [model, &folder](const char* name) {
            const QModelIndex index = model->index(folder + "/" + name);
            return index.isValid() && model->flags(index).testFlag(Qt::ItemIsEnabled);
        };
        // The order counts: `choosable` uses the model without checking it, so the null test has
        // to come before it.
        return qobject_cast<QFileDialog*>(w) != nullptr && model != nullptr &&
               FileDialogLists(w, {}) && choosable("README") && choosable("a.bin");
    };
    const bool chosen =
        Choose({OnFileDialog("look at the fresh dialog",
                             [this](QWidget* w) {
                                 auto* dialog = qobject_cast<QFileDialog*>(w);
                                 EXPECT_EQ(dialog->windowTitle(), "Open");
                                 EXPECT_EQ(dialog->directory().absolutePath(), "/");
                                 EXPECT_EQ(dialog->fileMode(), QFileDialog::ExistingFiles);
                                 EXPECT_EQ(w->findChild<QLineEdit*>("fileNameEdit")->text(), "");
                                 EXPECT_EQ(w->findChild<QComboBox*>("fileTypeCombo")->currentText(),
                                           "All Files (*.*)");
                                 // Entering a folder's name moves the dialog into it instead of
                                 // ending it, which is what lets the next step find the files.
                                 EnterFileName(w, QString::fromStdString(folder_));
                             }),
                {"the folder lists README and a.bin", lists,
                 [](QWidget* w) { PressKey(w, Qt::Key_Escape); }}});
    EXPECT_FALSE(chosen);
    // The buffer starts zeroed, so this shows that a cancelled dialog wrote nothing at its start.
    // The next check does the same for the current folder.
    EXPECT_EQ(file_[0], '\0');
    EXPECT_EQ(fs::current_path(), startDirectory_);
}

TEST_F(QtOpenFileDialog, LaysOutTheChoiceAndMakesItsFolderCurrent) {
    // The path is 258 characters long, which puts the first name at offset 259, after the folder's
    // NUL. The case expects that number.
    const std::string deep = FolderOfLength(folder_, 258);
    WriteFile(fs::path(deep) / "x");
    WriteFile(fs::path(deep) / "y");
    struct Case {
        const char* what;
        std::string folder;
        QStringList names;
        // Every byte that must be in the buffer, closing NULs included. One file is its path and
        // two NULs; several are the folder, a NUL, each name with a NUL after it, and one NUL
        // more.
        std::string layout;
        // One past the folder in either layout, because the byte skipped is a slash for one file
        // and a NUL for several. With a folder of 20 characters the name starts at 21.
        std::size_t nameOffset;
        const char* title;
        bool sortAgain = false; // the list sorts itself again before Open
    };
    const std::vector<Case> cases = {
        {"one file: its full path",
         folder_,
         {"a.bin"},
         folder_ + "/a.bin" + '\0' + '\0',
         folder_.size() + 1,
         "a.bin"},
        // Listed by name, letters in either case alike, whatever order they were clicked in.
        {"several: the folder, then each name",
         folder_,
         {"README", "a.bin"},
         folder_ + '\0' + "a.bin" + '\0' + "README" + '\0' + '\0',
         folder_.size() + 1,
         "a.bin"},
        {"a folder past 255 characters",
         deep,
         {"y", "x"},
         deep + '\0' + "x" + '\0' + "y" + '\0' + '\0',
         259,
         "x"},
        // What made the order hang on timing: the list sorting itself between the clicks
        // and Open.
        {"the list sorts itself again before Open",
         folder_,
         {"b.bin", "a.bin"},
         folder_ + '\0' + "a.bin" + '\0' + "b.bin" + '\0' + '\0',
         folder_.size() + 1,
         "a.bin",
         true},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        // Filled with letters so that each NUL in the layout has to be written by the dialog. On a
        // zeroed buffer a forgotten terminator would go unnoticed.
        std::fill(std::begin(file_), std::end(file_), 'z');
        // The case before left its own folder current. Starting from elsewhere makes the last
        // check of the loop prove that this choice changed it.
        fs::current_path(startDirectory_);
        const bool chosen =
            Choose({OpenFolder(test.folder), SelectNames(test.names, test.sortAgain)});
        // Ends the test at a failed choice, since the buffer, offset and title then say nothing
        // about the layout.
        ASSERT_TRUE(chosen);
        EXPECT_EQ(Selection(test.layout.size()), test.layout);
        EXPECT_EQ(request_.nameOffset, test.nameOffset);
        EXPECT_STREQ(title_, test.title);
        EXPECT_EQ(fs::current_path(), fs::path(test.folder));
    }
}

TEST_F(QtOpenFileDialog, RefusesFilesItCouldNotReturnAndStaysOpen) {
    // The last part of the scratch path, so that the fault below names the folder itself and not a
    // file in it.
    const std::string folderName = fs::path(folder_).filename().string();
    struct Case {
        const char* what;
        // Errors injected instead of real permissions: the case then works the same for root, whom
        // permission bits do not stop from writing.
        std::vector<FileFault> faults;
        QStringList refused;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"a read-only file",
         {{FileCall::WriteAccess, 1, EACCES, "/a.bin"}},
         {"a.bin"},
         "a.bin\nThis file is read-only"},
        {"a write-protected folder",
         {{FileCall::WriteAccess, 1, EROFS, "/" + folderName}},
         {"a.bin"},
         "This folder is write-protected"},
        {"files of two folders", {}, {"a.bin", "sub/c.bin"}, "not all in one folder"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        // A fault that an earlier case armed but did not use up must not reach this one.
        ResetFileFaults();
        for (const FileFault& fault : test.faults) {
            ArmFileFault(fault);
        }
        // The steps tell one unbroken story in a single dialog: the refused names, the message,
        // then b.bin. That last choice can only be made if the dialog stayed open. In the
        // write-protected case b.bin lies in the same folder, so the fault must be spent by then.
        const bool chosen = Choose({OpenFolder(folder_), EnterNames(test.refused),
                                    Refusal(test.message), SelectNames({"b.bin"})});
        ASSERT_TRUE(chosen);
        const std::string expected = folder_ + "/b.bin" + '\0' + '\0';
        EXPECT_EQ(Selection(expected.size()), expected);
    }
}

TEST_F(QtOpenFileDialog, AChoiceThatDoesNotFitIsNoChoiceAndTheUserIsToldWhy) {
    const std::string crowded = folder_ + "/crowded";
    fs::create_directory(crowded);
    QStringList many;
    for (int index = 0; index < 30; ++index) {
        // Ten names have 171 characters and twenty have 172, which is 5150 in all. With a NUL
        // after each that makes 5180, over the 5000 bytes even before the folder is counted.
        const std::string name = std::to_string(index) + std::string(170, 'n');
        WriteFile(fs::path(crowded) / name);
        many.append(QString::fromStdString(name));
    }
    // One character over the 260 that the message names. The test of the layout has a folder of
    // 258 characters accepted, so the two sit on either side of the limit.
    const std::string deep = FolderOfLength(folder_, 261);
    WriteFile(fs::path(deep) / "x");
    struct Case {
        const char* what;
        std::string folder;
        QStringList names;
        // Makes the change of folder itself fail, though the folder exists and could be listed and
        // chosen from.
        bool chdirFails;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"over 5000 bytes", crowded, many, false, "need more than 5000 bytes"},
        {"a folder over 260 characters", deep, {"x"}, false, "longer than 260 characters"},
        {"a folder that cannot be made current", folder_, {"a.bin"}, true, "cannot be opened"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        ResetFileFaults();
        if (test.chdirFails) {
            ArmFileFault({FileCall::SetCurrentDirectory, 1, ENOENT, ""});
        }
        // Set to a letter so that the check for NUL below shows the failed choice emptying the
        // buffer, not just leaving it alone.
        file_[0] = 'z';
        // No step follows the message, so the dialog has to end by itself after it. This is unlike
        // the refusals in the test above, where the user chooses again in the same dialog.
        const bool chosen =
            Choose({OnFileDialog("open the folder",
                                 [&test](QWidget* w) {
                                     EnterFileName(w, QString::fromStdString(test.folder));
                                 }),
                    SelectNames(test.names), Refusal(test.message)});
        EXPECT_FALSE(chosen);
        EXPECT_EQ(file_[0], '\0');
        // Holds for all three cases, so a choice that fails must leave the process where it was.
        EXPECT_EQ(fs::current_path(), startDirectory_);
    }
}

// Sets an environment variable for the length of a test.
class ScopedVariable {
public:
    // Only the pointer to the name is kept, so the name must outlive the object; the string
    // literals used here do. The variable counts for the whole process, not just for the dialog.
    ScopedVariable(const char* name, const std::string& value) : name_(name) {
        if (const char* old = std::getenv(name)) {
            // Copied into a string before setenv runs, because the pointer getenv returned may no
            // longer be valid after the variable is changed.
            old_ = old;
        }
        ::setenv(name, value.c_str(), 1);
    }
    // Runs also when a failed ASSERT leaves the test early, so later tests get the variable as it
    // was.
    ~ScopedVariable() {
        if (old_) {
            ::setenv(name_, old_->c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }
    // A copy would restore the variable a second time, possibly over a value set in between.
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    const char* name_;
    // Empty when the variable was not set at all, which differs from one set to an empty string:
    // the first is unset again, the second put back.
    std::optional<std::string> old_;
};

TEST_F(QtOpenFileDialog, TheSidebarOffersHomeItsFoldersTheUsersVolumesAndTheRoot) {
    const std::string home = folder_ + "/home";
    const std::string config = folder_ + "/config";
    fs::create_directories(home);
    fs::create_directories(config);
    const ScopedVariable homeVariable("HOME", home);
    // user-dirs.dirs is looked up in this folder, so the file written per case takes the place of
    // the one belonging to whoever runs the test.
    const ScopedVariable configVariable("XDG_CONFIG_HOME", config);
    const std::string user = UserName();
    // The volumes between the user's folders and the root are checked apart: what the
    // machine has mounted is its own.
    const auto places = [this, &user](std::vector<std::string> expected) {
        const std::vector<std::string> shown = SidebarPlaces();
        // There must be at least one place more than expected, the root. The check also keeps the
        // range taken from `shown` below within its bounds. A failure leaves just this lambda, and
        // the loop goes on with the next case.
        ASSERT_GT(shown.size(), expected.size());
        EXPECT_EQ(std::vector<std::string>(shown.begin(), shown.begin() + expected.size()),
                  expected);
        EXPECT_EQ(shown.back(), "/");
        // Stops before the last entry, which is the root. With one expected place and home, a
        // stick and "/" shown, it checks the stick alone; with no volumes it checks nothing.
        for (auto at = shown.begin() + expected.size(); at + 1 < shown.end(); ++at) {
            EXPECT_TRUE(at->rfind("/media/" + user + "/", 0) == 0 ||
                        at->rfind("/run/media/" + user + "/", 0) == 0)
                << *at;
        }
    };
    // The user's folders as the desktop names them, in the order the places list them;
    // one of user-dirs.dirs set to home itself is switched off, and one not made is none.
    const struct {
        const char* what;
        const char* userDirs; // user-dirs.dirs, empty: none
        // Folders made here stay for the cases after it, so the order of the cases matters. The
        // last case expects Downloads and Videos although it makes neither, since the one before
        // did. Desktop and Documents still exist then but are no longer named, so they are not
        // expected.
        std::vector<std::string> made;
        std::vector<std::string> expected;
    } cases[] = {
        {"nothing made yet", "", {}, {home}},
        {"the usual names, made while the dialog was closed",
         "",
         {"Desktop", "Documents", "Downloads", "Music", "Pictures", "Videos"},
         {home, home + "/Desktop", home + "/Documents", home + "/Downloads", home + "/Music",
          home + "/Pictures", home + "/Videos"}},
        {"the user's own names",
         "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\nXDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n"
         "XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\nXDG_MUSIC_DIR=\"$HOME/\"\n"
         "XDG_PICTURES_DIR=\"$HOME/Bilder\"\nXDG_VIDEOS_DIR=\"$HOME/Videos\"\n",
         {"Schreibtisch", "Dokumente", "Bilder"},
         {home, home + "/Schreibtisch", home + "/Dokumente", home + "/Downloads", home + "/Bilder",
          home + "/Videos"}},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.what);
        // Clears the file of the case before; where there is none, remove just returns false.
        fs::remove(config + "/user-dirs.dirs");
        if (*test.userDirs != '\0') {
            std::ofstream(config + "/user-dirs.dirs") << test.userDirs;
        }
        for (const std::string& folder : test.made) {
            fs::create_directories(home + "/" + folder);
        }
        places(test.expected);
    }
}

// Size, type and date take the room their texts need and the name the rest, also once the
// dialog is made wider; the places show their names whole.
TEST_F(QtOpenFileDialog, ColumnsAndPlacesShowTheirTextWhole) {
    const std::string home = folder_ + "/home";
    fs::create_directories(home + "/Documents");
    const ScopedVariable homeVariable("HOME", home);
    const ScopedVariable configVariable("XDG_CONFIG_HOME", folder_);
    const QString longName = QStringLiteral("notes-of-the-summer-2026.txt");
    WriteFile(fs::path(folder_) / longName.toStdString());
    const auto columns = [&longName](QTreeView* view) {
        // What a column's rows need; QTreeView hides the view's public call.
        const QAbstractItemView* rows = view;
        const QAbstractItemModel* model = view->model();
        const QHeaderView* header = view->header();
        // The file system model fills size, type and date in from a thread of its own, and
        // the header sizes those columns to their texts later still: the widths are
        // looked at once they have stopped changing, as a user sees them.
        const auto widths = [header] {
            std::vector<int> sizes;
            for (int column = 0; column < header->count(); ++column) {
                sizes.push_back(header->sectionSize(column));
            }
            return sizes;
        };
        int unchanged = 0;
        for (int round = 0; round < 250 && unchanged < 5; ++round) {
            const std::vector<int> before = widths();
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            QThread::msleep(20);
            QCoreApplication::processEvents();
            unchanged = widths() == before ? unchanged + 1 : 0;
        }
        const QFontMetrics metrics(view->font());
        const QModelIndex folder = view->rootIndex();
        int others = 0;
        for (int column = 1; column < model->columnCount(folder); ++column) {
            const int width = header->sectionSize(column);
            others += width;
            for (int row = 0; row < model->rowCount(folder); ++row) {
                const QString text = model->index(row, column, folder).data().toString();
                EXPECT_LE(metrics.horizontalAdvance(text), width) << text.toStdString();
            }
            EXPECT_LE(width,
                      std::max(rows->sizeHintForColumn(column), header->sectionSizeHint(column)))
                << "column " << column << " takes more than it needs";
        }
        EXPECT_EQ(header->sectionSize(0), view->viewport()->width() - others)
            << "the name column takes the rest";
        const int icon = view->style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, view);
        EXPECT_GE(header->sectionSize(0), metrics.horizontalAdvance(longName) + icon)
            << "the long name is cut";
    };
    const bool chosen = Choose(
        {OpenFolder(folder_),
         {"the list shows the long name",
          [longName](QWidget* w) { return FileDialogLists(w, {longName}); },
          [&columns](QWidget* w) {
              auto* view = w->findChild<QTreeView*>("treeView");
              ASSERT_NE(view, nullptr);
              {
                  SCOPED_TRACE("as the dialog opens");
                  columns(view);
              }
              const int name = view->header()->sectionSize(0);
              w->resize(w->width() + 120, w->height());
              QCoreApplication::processEvents();
              {
                  SCOPED_TRACE("made wider");
                  columns(view);
                  EXPECT_EQ(view->header()->sectionSize(0), name + 120);
              }
              auto* sidebar = w->findChild<QListView*>("sidebar");
              ASSERT_NE(sidebar, nullptr);
              ASSERT_GT(sidebar->model()->rowCount(), 1);
              for (int row = 0; row < sidebar->model()->rowCount(); ++row) {
                  const QModelIndex place = sidebar->model()->index(row, 0);
                  EXPECT_LE(sidebar->sizeHintForIndex(place).width(), sidebar->viewport()->width())
                      << place.data().toString().toStdString();
              }
              PressKey(w, Qt::Key_Escape);
          }}});
    EXPECT_FALSE(chosen);
}

// Runs in a mount namespace of its own: the test runs itself again under unshare, and
// there hides /media under a tmpfs, so that a stick can be mounted for the user without
// touching the machine's own mounts.
TEST_F(QtOpenFileDialog, AStickMountedForTheUserIsAPlaceTheNextTimeTheDialogOpens) {
    // An exit status that the outer run can tell from gtest's own, which are 0 for passed and 1
    // for failed.
    constexpr int Skipped = 77;
    // The variable marks the inner run. It is set only in the command below, and without this
    // check the test would start itself again and again.
    if (std::getenv("CORVANE_OWN_MOUNTS") == nullptr) {
        // Tries the namespace with a command that does nothing, so that a machine which does not
        // allow it gives a skip and not a failed inner run.
        if (std::system("unshare --mount --propagation private true 2>/dev/null") != 0) {
            GTEST_SKIP() << "the machine refuses a private mount namespace (unshare)";
        }
        // Resolved here and not in the command, where /proc/self would mean the process that reads
        // it.
        const std::string self = fs::read_symlink("/proc/self/exe").string();
        // The variable set in front of unshare is passed on to the program it starts. The filter
        // takes the test's name from gtest, so the inner run executes this test alone even after
        // the test is renamed.
        const std::string command = "CORVANE_OWN_MOUNTS=1 unshare --mount --propagation private '" +
                                    self + "' --gtest_filter=QtOpenFileDialog." +
                                    ::testing::UnitTest::GetInstance()->current_test_info()->name();
        const int status = std::system(command.c_str());
        // system() returns a wait status, not an exit code. WEXITSTATUS has a meaning only if the
        // child ended by itself and was not killed by a signal.
        ASSERT_TRUE(WIFEXITED(status)) << command;
        if (WEXITSTATUS(status) == Skipped) {
            GTEST_SKIP() << "the machine refuses a tmpfs mount on /media";
        }
        EXPECT_EQ(WEXITSTATUS(status), 0) << command;
        // The outer run is done here; everything below happens in the inner one, inside its own
        // namespace.
        return;
    }
    const std::string stick = "/media/" + UserName() + "/STICK";
    const auto mountTmpfs = [](const std::string& folder) {
        if (::mount("corvane-test", folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV,
                    "size=64k,mode=0755") != 0) {
            std::fprintf(stderr, "cannot mount a tmpfs on %s: %s\n", folder.c_str(),
                         std::strerror(errno));
            // _exit ends the process without flushing the streams, so the reason for the skip has
            // to be pushed out first. Leaving this way also keeps gtest from turning the exit
            // status into its own.
            std::fflush(nullptr);
            ::_exit(Skipped);
        }
    };
    mountTmpfs("/media");
    // On the new empty tmpfs this is a plain folder with nothing mounted on it. It must not be
    // offered yet, so the first look at the sidebar shows that a folder of the right name is not
    // enough.
    fs::create_directories(stick);
    std::vector<std::string> shown = SidebarPlaces();
    EXPECT_EQ(std::find(shown.begin(), shown.end(), stick), shown.end());
    // Mounted over that same folder while no dialog is open, so the mount is all that differs
    // between the two looks. Nothing is unmounted afterwards: the mounts end with the namespace.
    mountTmpfs(stick);
    shown = SidebarPlaces();
    // Keeps the index of the last place but one from going below zero.
    ASSERT_GE(shown.size(), 2u);
    EXPECT_EQ(shown[shown.size() - 2], stick);
    EXPECT_EQ(shown.back(), "/");
}

// Keys to the widget that has the focus now, as the user presses them.
void Keys(const std::vector<std::pair<Qt::Key, Qt::KeyboardModifiers>>& keys) {
    for (const auto& [key, modifiers] : keys) {
        // Looked up anew for each key, because the key before may have moved the focus, as Tab
        // does. Without a focused widget the remaining keys are not sent.
        QWidget* focused = QApplication::focusWidget();
        if (focused == nullptr) {
            ReportProblem("no widget has the focus");
            return;
        }
        QTest::keyClick(focused, key, modifiers);
        // Lets what the key set off happen before the next key goes out.
        QApplication::processEvents();
    }
}

// Gives failure messages something to show in every state; a widget that was given no object name
// yields an empty string.
QString FocusedName() {
    const QWidget* focused = QApplication::focusWidget();
    return focused != nullptr ? focused->objectName() : QStringLiteral("(none)");
}

// How many pixels of `widget`, as drawn now, are the highlight colour itself.
int HighlightPixels(QWidget* widget) {
    const QImage image = widget->grab().toImage();
    // The colour of the active state is taken whatever state the window is in. The comparison
    // below masks out the alpha byte and wants an exact match, so blended edge pixels do not
    // count.
    const QRgb highlight = widget->palette().color(QPalette::Active, QPalette::Highlight).rgb();
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            count += (image.pixel(x, y) & 0xFFFFFF) == (highlight & 0xFFFFFF) ? 1 : 0;
        }
    }
    return count;
}

// The trap of the keyboard: a folder typed and entered, the completion list closed, back
// to the list, Space on a file; then Enter, or Open pressed with the name field empty.
// Either way the file is chosen, as a click on it would choose it.
TEST_F(QtOpenFileDialog, AChoiceMadeByKeyboardInTheListIsTaken) {
    enum class Then { Enter, Open };
    for (const Then then : {Then::Enter, Then::Open}) {
        SCOPED_TRACE(then == Then::Enter ? "Enter" : "Open");
        // The first round made the scratch folder current, so the second starts from the same
        // place as the first.
        fs::current_path(startDirectory_);
        const QString folder = QString::fromStdString(folder_);
        const bool chosen = Choose(
            {OnFileDialog("type the folder and Enter",
                          [folder](QWidget* w) {
                              EnterFileName(w, folder);
                              // Gives the completion list a chance to open before it is looked
                              // for. If it opened later, it would take the keys meant for the
                              // dialog.
                              QApplication::processEvents();
                              // The completion list, where it opened, is closed with
                              // Escape; the dialog stays.
                              auto* field = w->findChild<QLineEdit*>("fileNameEdit");
                              QCompleter* completer = field->completer();
                              if (completer != nullptr && completer->popup()->isVisible()) {
                                  // Sent to the list itself, since the dialog takes Escape as
                                  // Cancel.
                                  QTest::keyClick(completer->popup(), Qt::Key_Escape);
                              }
                          }),
             {"Shift+Tab to the list, Space on a file",
              [](QWidget* w) { return FileDialogLists(w, {"a.bin"}); },
              [then](QWidget* w) {
                  Keys({{Qt::Key_Backtab, Qt::ShiftModifier}});
                  auto* list = qobject_cast<QAbstractItemView*>(QApplication::focusWidget());
                  ASSERT_NE(list, nullptr) << FocusedName().toStdString();
                  auto* model = w->findChild<QFileSystemModel*>();
                  auto* dialog = qobject_cast<QFileDialog*>(w);
                  // Down from the top to the first file: "sub" is listed first.
                  Keys({{Qt::Key_Home, Qt::NoModifier}});
                  // With these files one step leads from "sub" to a.bin. The limit of five keeps
                  // the loop from running on if the current item never leaves a folder.
                  for (int step = 0; step < 5 && model->isDir(list->currentIndex()); ++step) {
                      Keys({{Qt::Key_Down, Qt::NoModifier}});
                  }
                  EXPECT_EQ(list->currentIndex().data().toString(), "a.bin");
                  Keys({{Qt::Key_Space, Qt::NoModifier}});
                  if (then == Then::Enter) {
                      Keys({{Qt::Key_Return, Qt::NoModifier}});
                  } else {
                      // With the field empty the dialog has only the selection in the list to go
                      // by. The button is checked first because a click on a disabled one would do
                      // nothing.
                      w->findChild<QLineEdit*>("fileNameEdit")->clear();
                      auto* open = w->findChild<QDialogButtonBox*>("buttonBox")
                                       ->button(QDialogButtonBox::Open);
                      ASSERT_TRUE(open->isEnabled());
                      ClickWidget(open);
                  }
                  // A dialog that did not take the choice would wait for ever, so the failure is
                  // noted with its state and Escape ends it.
                  if (w->isVisible()) {
                      ADD_FAILURE()
                          << "still open in " << dialog->directory().absolutePath().toStdString()
                          << ", name field '"
                          << w->findChild<QLineEdit*>("fileNameEdit")->text().toStdString() << "'";
                      PressKey(w, Qt::Key_Escape);
                  }
              }}});
        ASSERT_TRUE(chosen);
        const std::string expected = folder_ + "/a.bin" + '\0' + '\0';
        EXPECT_EQ(Selection(expected.size()), expected);
    }
}

// Tab reaches the places, the list and the buttons, and each shows its focus in a frame
// of the highlight colour from the first key on.
TEST_F(QtOpenFileDialog, FocusIsDrawnPlainlyInThePlacesTheListAndTheButtons) {
    EXPECT_FALSE(Choose(
        {OpenFolder(folder_),
         {"Tab round the dialog", [](QWidget* w) { return FileDialogLists(w, {"a.bin"}); },
          [](QWidget* w) {
              QStringList drawn;
              QStringList seen;
              // Enough keys to pass every widget that is wanted below; seeing some of them twice
              // does no harm, as only their presence is checked.
              for (int step = 0; step < 16; ++step) {
                  Keys({{Qt::Key_Tab, Qt::NoModifier}});
                  QWidget* focused = QApplication::focusWidget();
                  // The buttons carry no object name of their own, so they are noted by class,
                  // which is why "QPushButton" is looked for below.
                  const QString name = focused->objectName().isEmpty()
                                           ? focused->metaObject()->className()
                                           : focused->objectName();
                  seen.append(name);
                  // A frame around the widget: at least its height twice.
                  if (HighlightPixels(focused) >= 2 * focused->height()) {
                      drawn.append(name);
                  }
              }
              // Only the view of the current mode is shown and can take the focus, and the mode
              // can differ from one run of the dialog to the next.
              const char* list = qobject_cast<QFileDialog*>(w)->viewMode() == QFileDialog::Detail
                                     ? "treeView"
                                     : "listView";
              for (const char* wanted : {"sidebar", list, "QPushButton"}) {
                  EXPECT_TRUE(seen.contains(wanted))
                      << wanted << " never focused: " << seen.join(' ').toStdString();
                  EXPECT_TRUE(drawn.contains(wanted)) << wanted << " focused without a plain frame";
              }
              PressKey(w, Qt::Key_Escape);
          }}}));
}

// Sorted by size, largest first, the choice lists the files in that order, whatever
// order they were selected in.
TEST_F(QtOpenFileDialog, TheChoiceComesInTheOrderTheListShows) {
    const std::string sorted = folder_ + "/sorted";
    fs::create_directory(sorted);
    for (const auto& [name, size] :
         {std::pair<const char*, std::size_t>{"a-small", 100}, {"b-big", 300}, {"c-mid", 200}}) {
        std::ofstream(fs::path(sorted) / name) << std::string(size, 'x');
    }
    // Sorts the list as the user does, by clicks on a column's header.
    QFileDialog::ViewMode viewMode = QFileDialog::Detail;
    const auto sortBy = [&viewMode](QWidget* w, int column, Qt::SortOrder order) {
        auto* dialog = qobject_cast<QFileDialog*>(w);
        viewMode = dialog->viewMode();
        dialog->setViewMode(QFileDialog::Detail);
        auto* view = w->findChild<QTreeView*>("treeView");
        QHeaderView* header = view->header();
        for (int click = 0; click < 3 && (header->sortIndicatorSection() != column ||
                                          header->sortIndicatorOrder() != order);
             ++click) {
            QTest::mouseClick(
                header->viewport(), Qt::LeftButton, Qt::NoModifier,
                QPoint(header->sectionViewportPosition(column) + header->sectionSize(column) / 2,
                       header->height() / 2));
        }
        EXPECT_EQ(header->sortIndicatorSection(), column);
        EXPECT_EQ(header->sortIndicatorOrder(), order);
    };
    const auto listsAll = [](QWidget* w) {
        return FileDialogLists(w, {"a-small", "b-big", "c-mid"});
    };
    const bool chosen = Choose(
        {OpenFolder(sorted),
         {"sort by size, largest first, and choose", listsAll, [&](QWidget* w) {
              sortBy(w, 1, Qt::DescendingOrder);
              auto* view = w->findChild<QTreeView*>("treeView");
              auto* model = w->findChild<QFileSystemModel*>();
              Qt::KeyboardModifiers modifiers = Qt::NoModifier;
              for (const char* name : {"a-small", "b-big", "c-mid"}) {
                  const QModelIndex index =
                      model->index(QString::fromStdString(sorted) + "/" + name);
                  QTest::mouseClick(view->viewport(), Qt::LeftButton, modifiers,
                                    view->visualRect(index).center());
                  modifiers = Qt::ControlModifier;
              }
              ClickWidget(
                  w->findChild<QDialogButtonBox*>("buttonBox")->button(QDialogButtonBox::Open));
          }}});
    // The dialog keeps its sort for the next time; put back the one the others expect.
    EXPECT_FALSE(Choose({OnFileDialog("sort by name again", [&](QWidget* w) {
        const QFileDialog::ViewMode shown = viewMode;
        sortBy(w, 0, Qt::AscendingOrder);
        qobject_cast<QFileDialog*>(w)->setViewMode(shown);
        PressKey(w, Qt::Key_Escape);
    })}));
    ASSERT_TRUE(chosen);
    const std::string expected =
        sorted + '\0' + "b-big" + '\0' + "c-mid" + '\0' + "a-small" + '\0' + '\0';
    EXPECT_EQ(Selection(expected.size()), expected);
}

// The places' icons are whole: drawn at a size of their own that the rows have room for.
// Without one the list draws each icon at its largest and cuts it to the row.
TEST_F(QtOpenFileDialog, ThePlacesShowTheirIconsWhole) {
    EXPECT_FALSE(Choose({OnFileDialog("look at the places", [](QWidget* w) {
        auto* sidebar = w->findChild<QListView*>("sidebar");
        ASSERT_NE(sidebar, nullptr);
        const QSize icon = sidebar->iconSize();
        // An icon size that was never set is invalid, and the comparisons below would then pass
        // without meaning anything.
        ASSERT_TRUE(icon.isValid()) << "no icon size of their own";
        for (int row = 0; row < sidebar->model()->rowCount(); ++row) {
            const QModelIndex place = sidebar->model()->index(row, 0);
            const QRect rect = sidebar->visualRect(place);
            EXPECT_GE(rect.height(), icon.height()) << place.data().toString().toStdString();
            EXPECT_GE(rect.width(), icon.width()) << place.data().toString().toStdString();
        }
        PressKey(w, Qt::Key_Escape);
    })}));
}

// The dialog on a 1280 x 800 screen at scale 1 and 2, and on an 800 x 600 one at scale 2,
// lies within the screen's available area, Open and Cancel included, with room for names. Each
// scale runs in a program of its own, as Qt takes its screen and scale once, when the application
// starts; there the test opens the dialog and, where CORVANE_CHOOSER_GRAB names a PNG, writes the
// dialog as drawn to it. tests/gui/window_manager.sh runs that part on X11 under a window
// manager, whose frame counts too (CORVANE_CHOOSER_FRAMED).
TEST_F(QtOpenFileDialog, FitsTheScreenAtAnyScale) {
    if (const char* scale = std::getenv("CORVANE_CHOOSER_SCALE")) {
        QScreen* screen = QGuiApplication::primaryScreen();
        ASSERT_NE(screen, nullptr);
        const QRect area = screen->availableGeometry();
        const int factor = std::atoi(scale);
        const QSize screenSize(std::atoi(std::getenv("CORVANE_CHOOSER_WIDTH")),
                               std::atoi(std::getenv("CORVANE_CHOOSER_HEIGHT")));
        ASSERT_EQ(area.size(), screenSize / factor) << "the scale was not taken";
        EXPECT_FALSE(Choose(
            {OpenFolder(folder_),
             {"look at the dialog on the screen",
              [](QWidget* w) { return FileDialogLists(w, {"a.bin"}); },
              [area](QWidget* w) {
                  // A window manager frames the dialog a moment after it shows, and the dialog
                  // fits itself to that frame then; on a loaded machine the moment can be long.
                  if (std::getenv("CORVANE_CHOOSER_FRAMED") != nullptr) {
                      ASSERT_TRUE(QTest::qWaitFor(
                          [w] { return w->frameGeometry() != w->geometry(); }, 20000))
                          << "the window manager drew no frame";
                      static_cast<void>(QTest::qWaitFor(
                          [w, area] { return area.contains(w->frameGeometry()); }, 20000));
                  }
                  EXPECT_TRUE(area.contains(w->frameGeometry()))
                      << w->frameGeometry().width() << "x" << w->frameGeometry().height();
                  auto* box = w->findChild<QDialogButtonBox*>("buttonBox");
                  for (const auto which : {QDialogButtonBox::Open, QDialogButtonBox::Cancel}) {
                      QPushButton* button = box->button(which);
                      ASSERT_NE(button, nullptr);
                      const QRect shown(button->mapToGlobal(QPoint(0, 0)), button->size());
                      EXPECT_TRUE(area.contains(shown)) << button->text().toStdString();
                  }
                  // The names keep their column however narrow the dialog is: room for a name of
                  // 16 letters beside its icon.
                  auto* view = w->findChild<QTreeView*>("treeView");
                  ASSERT_NE(view, nullptr);
                  const int icon =
                      view->style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, view);
                  EXPECT_GE(
                      view->header()->sectionSize(0),
                      view->fontMetrics().horizontalAdvance(QStringLiteral("holiday-2026.jpg")) +
                          icon)
                      << "the name column";
                  if (const char* grab = std::getenv("CORVANE_CHOOSER_GRAB")) {
                      EXPECT_TRUE(w->grab().save(QString::fromUtf8(grab)));
                  }
                  PressKey(w, Qt::Key_Escape);
              }}}));
        return;
    }
    struct Screen {
        int width, height, scale;
    };
    for (const Screen screen : {Screen{1280, 800, 1}, Screen{1280, 800, 2}, Screen{800, 600, 2}}) {
        const int scale = screen.scale;
        SCOPED_TRACE(std::to_string(screen.width) + "x" + std::to_string(screen.height) + " at " +
                     std::to_string(scale));
        const std::string screens = folder_ + "/screens.json";
        std::ofstream(screens) << R"({"screens": [{"name": "wide", "x": 0, "y": 0, "width": )"
                               << screen.width << R"(, "height": )" << screen.height
                               << R"(, "logicalDpi": 96, "dpr": 1}]})";
        EXPECT_EQ(RunAgain("QtOpenFileDialog.FitsTheScreenAtAnyScale",
                           "CORVANE_CHOOSER_SCALE=" + std::to_string(scale) +
                               " CORVANE_CHOOSER_WIDTH=" + std::to_string(screen.width) +
                               " CORVANE_CHOOSER_HEIGHT=" + std::to_string(screen.height) +
                               " QT_SCALE_FACTOR=" + std::to_string(scale) +
                               " QT_QPA_PLATFORM=offscreen:configfile='" + screens + "'",
                           folder_),
                  "");
    }
}

// Qt's own words, the dialog's and the message boxes' buttons, are in the desktop's
// language, as the dialog's dates and types are; the texts the program gives them stay
// its own. German through LANGUAGE, which Qt takes as the user's languages, so that the
// test needs no German locale made on the machine.
TEST_F(QtOpenFileDialog, SpeaksTheDesktopsLanguage) {
    if (std::getenv("CORVANE_CHOOSER_LANGUAGE") == nullptr) {
        EXPECT_EQ(RunAgain("QtOpenFileDialog.SpeaksTheDesktopsLanguage",
                           "CORVANE_CHOOSER_LANGUAGE=de LC_ALL= LANG=C.UTF-8 LANGUAGE=de", folder_),
                  "");
        return;
    }
    ASSERT_TRUE(QFileInfo::exists(QLibraryInfo::path(QLibraryInfo::TranslationsPath) +
                                  QStringLiteral("/qtbase_de.qm")))
        << "Qt's translations are not installed (qt6-translations-l10n)";
    const auto shown = [](const QAbstractButton* button) {
        return button->text().remove(QLatin1Char('&')).toStdString();
    };
    EXPECT_FALSE(Choose({OnFileDialog("look at the words", [&shown](QWidget* w) {
        auto* box = w->findChild<QDialogButtonBox*>("buttonBox");
        ASSERT_NE(box, nullptr);
        ASSERT_NE(box->button(QDialogButtonBox::Open), nullptr);
        EXPECT_EQ(shown(box->button(QDialogButtonBox::Open)), "Öffnen");
        EXPECT_EQ(shown(box->button(QDialogButtonBox::Cancel)), "Abbrechen");
        auto* lookIn = w->findChild<QLabel*>("lookInLabel");
        ASSERT_NE(lookIn, nullptr);
        EXPECT_EQ(lookIn->text().toStdString(), "Suchen in:");
        PressKey(w, Qt::Key_Escape);
    })}));
    const char* text = "EncrLog.log already exists. Do you want to replace it?";
    const std::string problems = PlayModals(
        {OnMessageBox("Warning!", "look at the box",
                      [&](QWidget* w) {
                          auto* box = qobject_cast<QMessageBox*>(w);
                          EXPECT_EQ(box->text().toStdString(), text);
                          EXPECT_EQ(shown(box->button(QMessageBox::Yes)), "Ja");
                          EXPECT_EQ(shown(box->button(QMessageBox::No)), "Nein");
                          ClickMessageButton(w, AnswerNo);
                      })},
        [&] { ShowMessageBox(nullptr, text, "Warning!", MessageYesNo | MessageIconWarning); });
    EXPECT_EQ(problems, "");
}

} // namespace

} // namespace corvane
