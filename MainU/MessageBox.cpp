#include "MessageBox.h"

#include <QFontMetrics>
#include <QGridLayout>
#include <QGuiApplication>
#include <QMessageBox>
#include <QSpacerItem>

namespace {

// Room that a title bar takes beside its title: its buttons (close, minimise,
// maximise) on one side, the window's icon and menu on the other, margins.
constexpr int kTitleBarRoom = 160;

} // namespace

bool MessageBox::answerNext_ = false;
QString MessageBox::lastText_;
int MessageBox::shownCount_ = 0;

void MessageBox::show(QWidget* parent, const QString& text)
{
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
    // A window manager shortens a title its box is too narrow for ("O… el"):
    // the box is at least as wide as the title bar needs for it, in the bold
    // that title bars mostly draw. QMessageBox sizes itself from its layout.
    if (auto* grid = qobject_cast<QGridLayout*>(box.layout())) {
        QFont bold = box.font();
        bold.setBold(true);
        const int width = QFontMetrics(bold).horizontalAdvance(box.windowTitle()) + kTitleBarRoom;
        grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Minimum, QSizePolicy::Fixed), grid->rowCount(),
                      0, 1, grid->columnCount());
    }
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
