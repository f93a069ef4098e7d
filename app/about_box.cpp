#include "app/about_box.h"

namespace corvane {

void AboutBoxHandler(PageHandle page, PageEvent event, int id) {
    // OK and Enter give 1, Escape and Close give 2; the box keeps its whole window menu.
    if (event == PageEvent::Command && (id == CommandOk || id == CommandCancel)) {
        EndDialog(page, 0);
    }
}

} // namespace corvane
