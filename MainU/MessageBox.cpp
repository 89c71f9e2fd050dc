/*
 * Every show() records its text and count, then either uses up a pending answer or blocks in a
 * modal box; this state is static, shared by all callers.
 */
#include "MessageBox.h"

#include <QGuiApplication>
#include <QMessageBox>

bool MessageBox::answerNext_ = false;
QString MessageBox::lastText_;
int MessageBox::shownCount_ = 0;

void MessageBox::show(QWidget* parent, const QString& text)
{
    // Recorded before exec() blocks, so both are current while the box is open.
    lastText_ = text;
    ++shownCount_;
    if (answerNext_) {
        answerNext_ = false;
        return;
    }
    QMessageBox box(QMessageBox::NoIcon, QGuiApplication::applicationDisplayName(), text, QMessageBox::Ok,
                    parent);
    // A file name may hold anything, "<b>" included: never read as markup.
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

void MessageBox::setNextAnswer()
{
    answerNext_ = true;
}

QString MessageBox::lastText()
{
    return lastText_;
}

int MessageBox::shownCount()
{
    return shownCount_;
}
