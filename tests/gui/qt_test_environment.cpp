// Every window test runs in an application with the Qt backend installed.
#include "platform/qt_dialogs.h"

#include <QApplication>
#include <gtest/gtest.h>

#include <memory>

namespace {

class QtEnvironment final : public ::testing::Environment {
public:
    void SetUp() override {
        static int argc = 1;
        static char name[] = "corvane_gui_tests";
        static char* argv[] = {name, nullptr};
        application_ = std::make_unique<QApplication>(argc, argv);
        backend_ = std::make_unique<corvane::QtDialogBackend>();
        corvane::InstallDialogBackend(backend_.get());
    }

    void TearDown() override {
        corvane::InstallDialogBackend(nullptr);
        backend_.reset();
        application_.reset();
    }

private:
    std::unique_ptr<QApplication> application_;
    std::unique_ptr<corvane::QtDialogBackend> backend_;
};

[[maybe_unused]] const ::testing::Environment* const environment =
    ::testing::AddGlobalTestEnvironment(new QtEnvironment);

} // namespace
