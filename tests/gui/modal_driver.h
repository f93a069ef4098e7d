// Plays the user against real modal windows. Each step waits until the window it is meant
// for is the active modal one, then acts on it from the event loop, so that an act which
// opens a further modal window does not hold up the steps that follow.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <Qt>

#include <functional>
#include <string>
#include <vector>

class QWidget;

namespace corvane {

// A step plays once its window is the active modal one and the program is idle, as a
// user waits for the wait cursor to go; a step made `whileBusy` plays only under it.
struct ModalStep {
    std::string what; // names the step in a report
    std::function<bool(QWidget*)> ready;
    std::function<void(QWidget*)> act;
    bool whileBusy = false;
};

// Whether the wait cursor shows.
bool ProgramBusy();

// Waits, with the event loop running, until `done` holds or ten seconds have passed;
// whether it holds.
bool Eventually(const std::function<bool()>& done);

ModalStep OnPage(int templateId, std::string what, std::function<void(QWidget*)> act);
// On the page while it is busy in a run, once `ready` holds too.
ModalStep WhileBusy(int templateId, std::string what, std::function<bool()> ready,
                    std::function<void(QWidget*)> act);
ModalStep OnMessageBox(const QString& caption, std::string what, std::function<void(QWidget*)> act);
ModalStep OnFileDialog(std::string what, std::function<void(QWidget*)> act);

// Runs `body`, which shows the windows, while the steps play. Returns what went wrong,
// empty when every step played. A step that waits longer than `stepTimeoutMs`, or a modal
// window still open that long after the last step, is reported, and every modal window is
// then closed until `body` returns.
std::string PlayModals(std::vector<ModalStep> steps, const std::function<void()>& body,
                       int stepTimeoutMs = 30000);

// Notes a problem for the report of the PlayModals now running.
void ReportProblem(const std::string& problem);

// A page's control by its id; a missing control is reported.
QWidget* Control(QWidget* window, int id);

// Real input, as the user gives it.
void Click(QWidget* window, int id);               // the left button at the control's centre
void ClickWidget(QWidget* widget);                 // likewise, any widget
void ClickMessageButton(QWidget* box, int answer); // AnswerOk, AnswerYes or AnswerNo
void TypeInto(QWidget* window, int id, const QString& text);
void PressKey(QWidget* window, Qt::Key key); // to the window's focused widget

// Types `text` into the file dialog's name field and presses Enter: a folder opens it,
// names choose them.
void EnterFileName(QWidget* fileDialog, const QString& text);

// The file dialog has listed its whole folder, and `names` are in it. Qt's dialog takes
// the list's selection over typed names, and selects only what it has listed.
bool FileDialogLists(QWidget* fileDialog, const QStringList& names);

// Clicks the names in the file dialog's list, holding Ctrl from the second on, then
// presses Open. With `sortAgain` the list sorts itself again before Open, as it does
// whenever it learns more about its files; its selection then lists the names in row
// order rather than in the order they were clicked.
void SelectInFileList(QWidget* fileDialog, const QStringList& names, bool sortAgain = false);

// The text of a message box.
QString MessageText(QWidget* box);

// Drags `urls` in from another program, as a file manager does (offering copy and move),
// over the control and drops them there. Returns the action the window took, or
// Qt::IgnoreAction when it refused the drag.
Qt::DropAction DropOn(QWidget* window, int id, const QList<QUrl>& urls);

} // namespace corvane
