// A page's frame may offer a maximise button though the page has none (Qt's own frame on
// Wayland does). Pressed, it leaves the page at its size, its controls where they were,
// and the program running on to the next page.
#include "app/key_production_page.h"
#include "app/main_menu_page.h"
#include "app/page_loop.h"
#include "app/page_templates.h"
#include "app/wizard_slots.h"
#include "tests/gui/modal_driver.h"
#include "tests/gui/program_start.h"
#include "ui/keyboard_rules.h"

#include <QRect>
#include <QWidget>
#include <QWindow>
#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace corvane {

namespace {

// A page as it was before its maximise button was pressed.
struct PageBefore {
    QSize size;
    QSize minimum;
    QSize maximum;
    std::vector<QRect> places;
};

std::vector<QRect> ControlPlaces(const QWidget* page) {
    std::vector<QRect> places;
    for (const QWidget* control : page->findChildren<QWidget*>()) {
        places.push_back(control->geometry());
    }
    return places;
}

// What the frame's maximise button does: it toggles the window's maximised state.
ModalStep PressMaximize(int templateId, PageBefore& before) {
    return OnPage(templateId, "press maximise", [&before](QWidget* w) {
        QWindow* window = w->windowHandle();
        before = {w->size(), window->minimumSize(), window->maximumSize(), ControlPlaces(w)};
        window->setWindowStates(window->windowStates() ^ Qt::WindowMaximized);
    });
}

// Once the window system has given the page its own size back, unmaximised.
ModalStep OnceRestored(int templateId, std::string what, const PageBefore& before,
                       std::function<void(QWidget*)> act) {
    ModalStep step = OnPage(templateId, std::move(what), [&before, act](QWidget* w) {
        EXPECT_EQ(ControlPlaces(w), before.places);
        act(w);
    });
    step.ready = [onPage = step.ready, &before](QWidget* w) {
        const QWindow* window = w->windowHandle();
        return onPage(w) && (window->windowStates() & Qt::WindowMaximized) == 0 &&
               w->size() == before.size && window->minimumSize() == before.minimum &&
               window->maximumSize() == before.maximum;
    };
    return step;
}

TEST(FixedFrames, TheMaximizeButtonLeavesEachPageAtItsSizeAndTheProgramRunning) {
    PageBefore before;
    int exitCode = -1;
    const std::string problems =
        PlayModals({PressMaximize(MainMenuPageId, before),
                    OnceRestored(MainMenuPageId, "main menu restored: About", before,
                                 [](QWidget* w) { Click(w, MainMenuAbout); }),
                    PressMaximize(AboutBoxId, before),
                    OnceRestored(AboutBoxId, "About restored: OK", before,
                                 [](QWidget* w) { Click(w, CommandOk); }),
                    OnPage(MainMenuPageId, "main menu: Produce key, Next Step",
                           [](QWidget* w) {
                               Click(w, ProduceKeyChoice);
                               Click(w, MainMenuNextStep);
                           }),
                    PressMaximize(KeyProductionPageId, before),
                    OnceRestored(KeyProductionPageId, "key page restored", before, [](QWidget*) {}),
                    PressMaximize(KeyProductionPageId, before),
                    OnceRestored(KeyProductionPageId, "key page restored again: Produce", before,
                                 [](QWidget* w) { Click(w, KeyPageProduce); }),
                    OnPage(KeyProductionPageId, "key page: Cancel",
                           [](QWidget* w) { Click(w, CommandCancel); })},
                   [&] { exitCode = RunProgramFromMainMenu(); });
    EXPECT_EQ(problems, "");
    EXPECT_EQ(exitCode, 0);
}

} // namespace

} // namespace corvane
