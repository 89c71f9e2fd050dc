// The form's event handlers: the enabling rule of RC4Button, the mode switch,
// the status-bar hints, the file picker, the runs; and the window's own events
// (closing, dropped files, the pointer).
#include "MainForm.h"

#include "BusyState.h"
#include "ChosenPath.h"
#include "FileExists.h"
#include "Md5Run.h"
#include "OpenFileDialog.h"
#include "Rc4Run.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QUrl>

#include <exception>

TMainForm* MainForm = nullptr;

void TMainForm::KeyEditChange()
{
    RC4Button->setEnabled(!KeyEdit->text().isEmpty() && !FileEdit->text().isEmpty());
}

void TMainForm::FileEditChange()
{
    KeyEditChange();
}

void TMainForm::AlgBoxChange()
{
    if (AlgBox->currentIndex() == 0) {
        RC4Button->show();
        MD5Button->hide();
        setKeyText(QString());
        KeyEdit->setEchoMode(QLineEdit::Password);
        KeyEdit->setReadOnly(false);
        Lbl1->show();
        Lbl2->hide();
        CheckBox1->show();
    } else {
        MD5Button->show();
        RC4Button->hide();
        setKeyText(QString());
        KeyEdit->setEchoMode(QLineEdit::Normal);
        KeyEdit->setReadOnly(true);
        Lbl2->show();
        Lbl1->hide();
        CheckBox1->hide();
    }
    labelKeyEdit();
}

void TMainForm::FormMouseMove()
{
    setStatusText(tag_ != 0 ? QStringLiteral("В процессе...") : QStringLiteral("Готов"));
}

void TMainForm::CheckBox1MouseMove()
{
    if (tag_ == 0)
        setStatusText(QStringLiteral("Сохранить оригинал шифруемого файла в .bak"));
}

void TMainForm::ProgressBarMouseMove()
{
    setStatusText(QStringLiteral("Прогресс"));
}

void TMainForm::OpnBtnClick()
{
    if (!OpenDialog->execute(FileEdit->text()))
        return;
    // The dialog hands over text, which for a name that is not UTF-8 is not the
    // file's name; found again by it, the file is kept as its bytes. A name
    // that could be more than one file goes in as text, for the run to refuse.
    const ChosenPath chosen = ResolveChosenPath(OpenDialog->fileName(), {});
    if (!chosen.refusal.isEmpty())
        setFilePath(chosen.shown, {});
    else if (FileSeen(chosen.native))
        setFilePath(chosen.shown, chosen.native);
}

void TMainForm::RC4ButtonClick()
{
    runToEnd(&RC4FileRun);
}

void TMainForm::MD5ButtonClick()
{
    runToEnd(&MD5FileRun);
}

void TMainForm::runToEnd(void (*run)(WindowOps&))
{
    running_ = true;
    pump_.restart();
    // The runs report their own failures; anything else that escapes one is
    // shown here, as the last stop before the event loop.
    try {
        run(*this);
    } catch (const std::exception& error) {
        // Out of memory, say: the run stopped wherever it was, so the window
        // is given back as a finished run leaves it, the texts kept.
        showMessage(QStringLiteral("Ошибка: %1").arg(QString::fromLocal8Bit(error.what())));
        LeaveBusy(*this, kAnyRunHandBack);
    }
    running_ = false;
    if (closeRequested_)
        close();
}

QString TMainForm::statusText() const
{
    return Status->currentMessage();
}

void TMainForm::setStatusText(const QString& text)
{
    showStatus(text, text);
}

void TMainForm::showStatus(const QString& shown, const QString& full)
{
    // The pointer moves often; the bar repaints only for a new text.
    if (Status->currentMessage() != shown)
        Status->showMessage(shown);
    // The bar paints its text itself, with no label a screen reader could
    // read; its description carries the text, whole where the bar shortens it.
    Status->setAccessibleDescription(full);
}

void TMainForm::closeEvent(QCloseEvent* event)
{
    // Closing may not cut a run short half way: the RC4 run finishes its file,
    // the MD5 run stops at its next pump and removes its scratch file, and then
    // runToEnd() closes the window.
    if (running_) {
        closeRequested_ = true;
        event->ignore();
        return;
    }
    closeRequested_ = false;
    QWidget::closeEvent(event);
}

void TMainForm::setFilePath(const QString& text, const QByteArray& nativePath)
{
    fileBytes_ = nativePath;
    fileBytesText_ = text;
    // Also when the text is the same: it may name another file now.
    FileEdit->setText(text);
    FileEdit->setModified(false);
}

QByteArray TMainForm::filePathBytes() const
{
    // The bytes go with the text they came with, until the user edits it.
    if (FileEdit->isModified() || FileEdit->text() != fileBytesText_)
        return {};
    return fileBytes_;
}

QByteArray TMainForm::droppedPath(const QDropEvent& event) const
{
    if (running_ || !event.mimeData())
        return {};
    // Of several files, the first is taken, as the only one would be.
    const QList<QUrl> urls = event.mimeData()->urls();
    if (urls.isEmpty() || !urls.constFirst().isLocalFile())
        return {};
    // The URL holds the name's bytes, percent-encoded; toLocalFile() would
    // decode them into text, which for a name that is not UTF-8 names another
    // file.
    const QUrl& url = urls.constFirst();
    QByteArray path = QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1());
    if (!url.host().isEmpty())
        path.prepend("//" + url.host(QUrl::FullyEncoded).toLatin1());
    return FileSeen(path) ? path : QByteArray();
}

bool TMainForm::acceptAsCopy(QDropEvent* event) const
{
    // A drop only ever copies the name: accepted as a move, the drop would
    // have the file manager delete the file it dragged here.
    if (!(event->possibleActions() & Qt::CopyAction) || droppedPath(*event).isEmpty()) {
        event->ignore();
        return false;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
    return true;
}

void TMainForm::dragEnterEvent(QDragEnterEvent* event)
{
    acceptAsCopy(event);
}

void TMainForm::dragMoveEvent(QDragMoveEvent* event)
{
    acceptAsCopy(event);
}

void TMainForm::dropEvent(QDropEvent* event)
{
    if (!acceptAsCopy(event))
        return;
    const QByteArray path = droppedPath(*event);
    setFilePath(QFile::decodeName(path), path);
    if (event->mimeData()->urls().size() > 1)
        setStatusText(QStringLiteral("Взят только первый файл: по одному за раз"));
}

void TMainForm::mouseMoveEvent(QMouseEvent* event)
{
    // Over a control, the move reached the form because the control passed it
    // on; eventFilter() has dealt with it there.
    if (!childAt(event->position().toPoint()))
        FormMouseMove();
    QWidget::mouseMoveEvent(event);
}

bool TMainForm::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::MouseMove) {
        if (auto* control = qobject_cast<QWidget*>(watched)) {
            // A disabled control takes no pointer: the form has it.
            if (!control->isEnabled())
                FormMouseMove();
            else if (control == CheckBox1)
                CheckBox1MouseMove();
            else if (control == ProgressBar)
                ProgressBarMouseMove();
        }
    }
    return QWidget::eventFilter(watched, event);
}
