#include "ui/qt/qt_message_box.h"

#include "ui/qt/qt_accessibility.h"
#include "ui/qt/qt_activation.h"

#include <QFile>
#include <QMessageBox>
#include <QPushButton>

namespace corvane::qt {

bool RunMessageBox(QWidget* owner, const MessageBoxLook& look) {
    QMessageBox box(owner);
    box.setWindowTitle(look.caption);
    box.setTextFormat(Qt::PlainText);
    box.setText(look.text);
    if (look.warning) {
        box.setIcon(QMessageBox::Warning);
    }
    DescribeMessageBox(box);
    QPushButton* yes = nullptr;
    if (look.yesNo) {
        yes = box.addButton(QMessageBox::Yes);
        QPushButton* no = box.addButton(QMessageBox::No);
        box.setDefaultButton(yes);
        box.setEscapeButton(no); // closing the box answers No
    } else {
        QPushButton* ok = box.addButton(QMessageBox::Ok);
        box.setDefaultButton(ok);
        box.setEscapeButton(ok);
    }
    box.exec();
    ReturnTo(owner);
    return yes != nullptr && box.clickedButton() == yes;
}

void Tell(QWidget* owner, const QString& caption, const std::string& text) {
    RunMessageBox(owner, {caption, QFile::decodeName(text.c_str()), true, false});
}

} // namespace corvane::qt
