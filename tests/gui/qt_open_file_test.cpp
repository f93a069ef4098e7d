// The Qt backend's open-file dialog, driven as the user drives it: what it starts with,
// the selection it lays out, and the choices it refuses.
#include "platform/dialog_services.h"
#include "platform/file_fault_seam.h"
#include "tests/gui/modal_driver.h"
#include "tests/support/test_files.h"

#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace corvane {

namespace {

namespace fs = std::filesystem;

void WriteFile(const fs::path& path) {
    std::ofstream(path) << "content";
}

using test::FolderOfLength;

class QtOpenFileDialog : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(scratch_.isValid());
        folder_ = QDir(scratch_.path()).canonicalPath().toStdString();
        for (const char* name : {"a.bin", "b.bin", "README"}) {
            WriteFile(fs::path(folder_) / name);
        }
        fs::create_directory(fs::path(folder_) / "sub");
        WriteFile(fs::path(folder_) / "sub" / "c.bin");
        startDirectory_ = fs::current_path();
        request_.file = file_;
        request_.fileCapacity = sizeof file_;
        request_.fileTitle = title_;
        request_.fileTitleCapacity = sizeof title_;
        request_.filterText = "All Files (*.*)";
        request_.filterPattern = "*";
        request_.initialDirectory = "/";
    }

    void TearDown() override { fs::current_path(startDirectory_); }

    // Plays the steps against the dialog; returns its result.
    bool Choose(std::vector<ModalStep> steps) {
        bool chosen = false;
        EXPECT_EQ(
            PlayModals(std::move(steps), [&] { chosen = GetOpenFileName(nullptr, request_); }), "");
        return chosen;
    }

    static ModalStep OpenFolder(const std::string& folder) {
        return {"open " + folder,
                [](QWidget* w) { return qobject_cast<QFileDialog*>(w) != nullptr; },
                [folder](QWidget* w) { EnterFileName(w, QString::fromStdString(folder)); }};
    }

    // Typed in the name field: one name as it is, several each in quotes.
    static ModalStep EnterNames(const QStringList& names) {
        QString text = names.size() == 1 ? names.front() : QString();
        if (names.size() > 1) {
            for (const QString& name : names) {
                text += QStringLiteral("\"%1\" ").arg(name);
            }
        }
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

    static ModalStep Refusal(const std::string& expected) {
        return OnMessageBox("Open", "refusal: " + expected, [expected](QWidget* w) {
            EXPECT_NE(MessageText(w).toStdString().find(expected), std::string::npos)
                << MessageText(w).toStdString();
            ClickMessageButton(w, AnswerOk);
        });
    }

    std::string Selection(std::size_t bytes) const { return std::string(file_, bytes); }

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
                                 EnterFileName(w, QString::fromStdString(folder_));
                             }),
                {"the folder lists README and a.bin", lists,
                 [](QWidget* w) { PressKey(w, Qt::Key_Escape); }}});
    EXPECT_FALSE(chosen);
    EXPECT_EQ(file_[0], '\0');
    EXPECT_EQ(fs::current_path(), startDirectory_);
}

TEST_F(QtOpenFileDialog, LaysOutTheChoiceAndMakesItsFolderCurrent) {
    const std::string deep = FolderOfLength(folder_, 258);
    WriteFile(fs::path(deep) / "x");
    WriteFile(fs::path(deep) / "y");
    struct Case {
        const char* what;
        std::string folder;
        QStringList names;
        std::string layout;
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
        std::fill(std::begin(file_), std::end(file_), 'z');
        fs::current_path(startDirectory_);
        const bool chosen =
            Choose({OpenFolder(test.folder), SelectNames(test.names, test.sortAgain)});
        ASSERT_TRUE(chosen);
        EXPECT_EQ(Selection(test.layout.size()), test.layout);
        EXPECT_EQ(request_.nameOffset, test.nameOffset);
        EXPECT_STREQ(title_, test.title);
        EXPECT_EQ(fs::current_path(), fs::path(test.folder));
    }
}

TEST_F(QtOpenFileDialog, RefusesFilesItCouldNotReturnAndStaysOpen) {
    const std::string folderName = fs::path(folder_).filename().string();
    struct Case {
        const char* what;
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
        ResetFileFaults();
        for (const FileFault& fault : test.faults) {
            ArmFileFault(fault);
        }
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
        const std::string name = std::to_string(index) + std::string(170, 'n');
        WriteFile(fs::path(crowded) / name);
        many.append(QString::fromStdString(name));
    }
    const std::string deep = FolderOfLength(folder_, 261);
    WriteFile(fs::path(deep) / "x");
    struct Case {
        const char* what;
        std::string folder;
        QStringList names;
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
        file_[0] = 'z';
        const bool chosen =
            Choose({OnFileDialog("open the folder",
                                 [&test](QWidget* w) {
                                     EnterFileName(w, QString::fromStdString(test.folder));
                                 }),
                    SelectNames(test.names), Refusal(test.message)});
        EXPECT_FALSE(chosen);
        EXPECT_EQ(file_[0], '\0');
        EXPECT_EQ(fs::current_path(), startDirectory_);
    }
}

} // namespace

} // namespace corvane
