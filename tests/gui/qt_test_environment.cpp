// Every window test runs in an application with the Qt backend installed, set up as the
// program sets itself up, on a session bus of its own.
#include "tests/gui/session_bus.h"
#include "ui/qt/qt_application.h"
#include "ui/qt/qt_backend.h"

#include <QApplication>
#include <QSettings>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>

namespace {

class QtEnvironment final : public ::testing::Environment {
public:
    void SetUp() override {
        bus_ = std::make_unique<corvane::PrivateSessionBus>();
        corvane::SetTestSessionBus(bus_.get());
        static int argc = 1;
        static char name[] = "corvane_gui_tests";
        static char* argv[] = {name, nullptr};
        application_ = std::make_unique<QApplication>(argc, argv);
        // What the file dialog keeps between openings (its sort, its view) stays in this
        // run: neither the user's settings nor another test program's reach the tests.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings_.path());
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settings_.path());
        corvane::qt::SetUpApplication();
        backend_ = std::make_unique<corvane::QtDialogBackend>();
        corvane::InstallDialogBackend(backend_.get());
    }

    void TearDown() override {
        corvane::InstallDialogBackend(nullptr);
        backend_.reset();
        application_.reset();
        corvane::SetTestSessionBus(nullptr);
        bus_.reset();
    }

private:
    std::unique_ptr<corvane::PrivateSessionBus> bus_;
    QTemporaryDir settings_;
    std::unique_ptr<QApplication> application_;
    std::unique_ptr<corvane::QtDialogBackend> backend_;
};

[[maybe_unused]] const ::testing::Environment* const environment =
    ::testing::AddGlobalTestEnvironment(new QtEnvironment);

} // namespace
