// What the file runs read from and do to the window.
#include "MainForm.h"

#include "MessageBox.h"
#include "ProgressAdaptor.h"
#include "SecretBytes.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>

QString TMainForm::fileText() const
{
    return FileEdit->text();
}

QString TMainForm::keyText() const
{
    return KeyEdit->text();
}

bool TMainForm::backupChecked() const
{
    return CheckBox1->isChecked();
}

void TMainForm::setFileText(const QString& text)
{
    setFilePath(text, {});
}

void TMainForm::setKeyText(const QString& text)
{
    // The key's characters are Qt's, in KeyEdit's own string, which a copy
    // shares: they are overwritten through it before KeyEdit lets them go.
    // What Qt copied on the way (its undo steps, a key typed in pieces) is
    // beyond reach.
    const QString held = KeyEdit->text();
    // Only characters on the heap: a literal's are read-only (no capacity).
    if (!held.isEmpty() && held.capacity() != 0)
        WipeSecret(const_cast<QChar*>(held.constData()),
                   static_cast<std::size_t>(held.size()) * sizeof(QChar));
    KeyEdit->setText(text);
}

QWidget* TMainForm::widgetOf(Control control) const
{
    switch (control) {
    case Control::FileEdit:
        return FileEdit;
    case Control::OpnBtn:
        return OpnBtn;
    case Control::CheckBox1:
        return CheckBox1;
    case Control::KeyEdit:
        return KeyEdit;
    case Control::RC4Button:
        return RC4Button;
    case Control::AlgBox:
        return AlgBox;
    case Control::MD5Button:
        return MD5Button;
    }
    return nullptr;
}

void TMainForm::setEnabled(Control control, bool enabled)
{
    if (QWidget* widget = widgetOf(control))
        widget->setEnabled(enabled);
}

void TMainForm::showProgress()
{
    ProgressBar->show();
}

void TMainForm::setProgressPosition(std::int64_t position)
{
    progress_->setPosition(position);
}

void TMainForm::setProgressMax(std::int64_t max)
{
    progress_->setMaximum(max);
}

void TMainForm::stepProgressBy(std::int64_t steps)
{
    progress_->step(steps);
}

void TMainForm::setCursor(CursorShape shape)
{
    if (shape == CursorShape::HourGlass)
        QWidget::setCursor(Qt::WaitCursor);
    else
        unsetCursor();
}

void TMainForm::setTag(int busy)
{
    tag_ = busy;
    // The last run's result is not this one's: the bar says that a run works
    // until it says what this one did.
    if (busy != 0)
        setStatusText(QStringLiteral("В процессе..."));
    // An Escape stops the run it was pressed in, and no later one. The bar of
    // a digest stopped half way goes back to where an idle window has it.
    if (busy == 0 && stopRequested_)
        progress_->setPosition(0);
    stopRequested_ = false;
    // However a run ends, the bar does not go on saying that it works; a run
    // that did its work has said what it did by now.
    if (busy == 0 && statusText() == QStringLiteral("В процессе..."))
        FormMouseMove();
}

void TMainForm::processMessages()
{
    if (!pump_.due())
        return;
    progress_->sync();
    QCoreApplication::processEvents();
}

void TMainForm::processMessagesWhileWaiting()
{
    if (!pump_.dueNow())
        return;
    progress_->sync();
    QCoreApplication::processEvents();
}

void TMainForm::showMessage(const QString& text)
{
    MessageBox::show(this, text);
}
