// The program's message box: modal, one OK button, captioned with the
// application title, no icon.
//
// Tests answer it instead of a person: setNextAnswer() makes the next show()
// record its text and return at once, as if OK had been clicked; the hook then
// resets, so a box nobody expected still opens (and a test sees it hang there
// rather than pass).
#pragma once

#include <QString>

class QWidget;

class MessageBox {
public:
    static void show(QWidget* parent, const QString& text);

    static void setNextAnswer();
    // The text of the last box shown or answered, and how many there were.
    static QString lastText();
    static int shownCount();

private:
    static bool answerNext_;
    static QString lastText_;
    static int shownCount_;
};
