// The window on a desktop, beside its design: its icon, names that screen
// readers speak, the keys that reach the picker, the run and closing, and what
// the status bar says once a run has done its work.
#include "Desktop.h"
#include "MainForm.h"

#include <QComboBox>
#include <QFileInfo>
#include <QFontMetrics>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QShortcut>
#include <QStatusBar>
#include <QToolButton>

namespace {

// A caption spoken as the name of its field, without the colon that leads the
// eye there.
QString NameFrom(const QLabel* label)
{
    QString name = label->text();
    if (name.endsWith(QLatin1Char(':')))
        name.chop(1);
    return name;
}

} // namespace

void TMainForm::fitIntoDesktop()
{
    setWindowIcon(ProgramIcon());

    // The buddies give the fields their labels' relation as well; the names
    // are set too, since readers keep a field's name until told it changed.
    Label1->setBuddy(FileEdit);
    FileEdit->setAccessibleName(NameFrom(Label1));
    labelKeyEdit();
    OpnBtn->setAccessibleName(QStringLiteral("Открыть файл"));
    // Qt names a box by its chosen item on Linux (labels give it a relation,
    // not a name), which here says what the box is for; the description adds it.
    AlgBox->setAccessibleDescription(QStringLiteral("Режим работы"));
    RC4Button->setAccessibleDescription(QStringLiteral("Зашифровать или расшифровать файл"));
    MD5Button->setAccessibleDescription(QStringLiteral("Вычислить MD5 хеш файла"));
    ProgressBar->setAccessibleName(QStringLiteral("Прогресс"));
    Status->setAccessibleName(QStringLiteral("Строка состояния"));

    // OpnBtn takes no focus, so the keyboard reaches the picker this way; a
    // disabled OpnBtn (during a run) ignores the click.
    connect(new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_O), this), &QShortcut::activated, OpnBtn,
            &QToolButton::click);
    // As the window's close button: during a run, closing waits for it.
    connect(new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q), this), &QShortcut::activated, this,
            &QWidget::close);
    connect(new QShortcut(QKeySequence(Qt::Key_Escape), this), &QShortcut::activated, this,
            &TMainForm::stopRun);
    connect(FileEdit, &QLineEdit::returnPressed, this, &TMainForm::clickRunButton);
    connect(KeyEdit, &QLineEdit::returnPressed, this, &TMainForm::clickRunButton);
}

void TMainForm::labelKeyEdit()
{
    QLabel* shown = AlgBox->currentIndex() == 0 ? Lbl1 : Lbl2;
    QLabel* hidden = shown == Lbl1 ? Lbl2 : Lbl1;
    hidden->setBuddy(nullptr);
    shown->setBuddy(KeyEdit);
    KeyEdit->setAccessibleName(NameFrom(shown));
}

void TMainForm::clickRunButton()
{
    QPushButton* button = AlgBox->currentIndex() == 0 ? RC4Button : MD5Button;
    if (button->isEnabled())
        button->click();
}

void TMainForm::stopRun()
{
    // Only a digest stops half way, as it does for closing; an RC4 run always
    // finishes its file.
    if (tag_ == 0 || AlgBox->currentIndex() == 0)
        return;
    stopRequested_ = true;
    // Whatever digest the field still shows belongs to another file.
    KeyEdit->clear();
}

void TMainForm::runDone(RunOutcome outcome, const QString& path)
{
    QString said;
    switch (outcome) {
    case RunOutcome::Encrypted:
        said = QStringLiteral("Файл зашифрован: ");
        break;
    case RunOutcome::Decrypted:
        said = QStringLiteral("Файл расшифрован: ");
        break;
    case RunOutcome::Digested:
        said = QStringLiteral("MD5 хеш файла: ");
        break;
    }
    // A long name loses its middle rather than its end, which the bar would
    // cut, so that its start and its extension stay in sight.
    const QString name = QFileInfo(path).fileName();
    const QFontMetrics metrics(Status->font());
    const int room = Status->width() - 18 - metrics.horizontalAdvance(said);
    showStatus(said + metrics.elidedText(name, Qt::ElideMiddle, room), said + name);
}
