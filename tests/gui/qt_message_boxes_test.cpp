// The Qt backend's message boxes: caption, text, buttons, icon and the answer each way of
// dismissing the box gives.
#include "tests/gui/modal_driver.h"
#include "ui/dialog_services.h"

#include <QMessageBox>
#include <QPushButton>
#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace corvane {

namespace {

// Shows one message box for each way of dismissing it and compares the answer that ShowMessageBox
// returns. The call blocks while the box is up, so the checks of its looks run inside the
// PlayModals step, which then dismisses the box and lets the call return. Two kinds of box are
// covered, a plain OK box and this question with a warning icon.
constexpr unsigned Question = MessageYesNo | MessageIconWarning;

TEST(QtMessageBoxes, ShowTheirCaptionTextButtonsAndIconAndAnswerAsDismissed) {
    struct Case {
        const char* what;
        unsigned style;
        std::function<void(QWidget*)> dismiss;
        int answer;
    };
    const std::vector<Case> cases = {
        {"OK", MessageOk, [](QWidget* w) { ClickMessageButton(w, AnswerOk); }, AnswerOk},
        {"OK by Enter", MessageOk, [](QWidget* w) { PressKey(w, Qt::Key_Return); }, AnswerOk},
        {"OK box closed", MessageOk, [](QWidget* w) { w->close(); }, AnswerOk},
        {"Yes", Question, [](QWidget* w) { ClickMessageButton(w, AnswerYes); }, AnswerYes},
        {"No", Question, [](QWidget* w) { ClickMessageButton(w, AnswerNo); }, AnswerNo},
        {"Enter: Yes is the default", Question, [](QWidget* w) { PressKey(w, Qt::Key_Return); },
         AnswerYes},
        {"Escape counts as No", Question, [](QWidget* w) { PressKey(w, Qt::Key_Escape); },
         AnswerNo},
        {"closing counts as No", Question, [](QWidget* w) { w->close(); }, AnswerNo},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        // The style alone picks the caption, text, icon and buttons expected below; a row with a
        // third style would be checked as an OK box.
        const bool question = test.style == Question;
        const char* caption = question ? "Warning!" : "Error!";
        const char* text = question ? "EncrLog.log already exists. Do you want to replace it?"
                                    : "Wrong password length! <b>not markup</b>";
        int answer = 0;
        const std::string problems = PlayModals(
            {OnMessageBox(caption, test.what,
                          [&](QWidget* w) {
                              auto* box = qobject_cast<QMessageBox*>(w);
                              EXPECT_EQ(box->text().toStdString(), text);
                              // With Qt's default format the tags in the OK text would be taken as
                              // markup and vanish from the screen, while text() would still return
                              // them.
                              EXPECT_EQ(box->textFormat(), Qt::PlainText);
                              EXPECT_EQ(box->icon(),
                                        question ? QMessageBox::Warning : QMessageBox::NoIcon);
                              const QMessageBox::StandardButtons buttons =
                                  question ? QMessageBox::Yes | QMessageBox::No : QMessageBox::Ok;
                              EXPECT_EQ(box->standardButtons(), buttons);
                              // The default button is what Enter presses, so this check and the
                              // two Enter rows, answering OK and Yes, must agree.
                              EXPECT_EQ(box->defaultButton(),
                                        box->button(question ? QMessageBox::Yes : QMessageBox::Ok));
                              // Dismissing comes last, as the checks above need the box still
                              // open.
                              test.dismiss(w);
                          })},
            [&] { answer = ShowMessageBox(nullptr, text, caption, test.style); });
        EXPECT_EQ(problems, "");
        EXPECT_EQ(answer, test.answer);
    }
}

} // namespace

} // namespace corvane
