// The backend's one message box: for the pages' messages and for what the file chooser
// tells the user.
#pragma once

#include <QString>
#include <QWidget>

#include <string>

namespace corvane::qt {

struct MessageBoxLook {
    QString caption;
    QString text; // shown as plain text
    bool warning = false;
    bool yesNo = false; // Yes and No, else OK alone
};

// Opens the box modally over `owner` and gives the keyboard back to it after. Returns
// true when Yes was pressed; Escape and closing the box answer No (or OK).
bool RunMessageBox(QWidget* owner, const MessageBoxLook& look);

// A refusal as the dialog services word it, in a warning box with OK; the names in it
// are the file system's bytes.
void Tell(QWidget* owner, const QString& caption, const std::string& text);

} // namespace corvane::qt
