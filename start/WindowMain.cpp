// The window's start-up, in the window's own library: the application, the
// desktop around it, and MainForm until it is closed.
#include "WindowEntry.h"

#include "Desktop.h"
#include "MainForm.h"

#include <QApplication>
#include <QByteArray>
#include <QList>
#include <QString>
#include <QtGlobal>

namespace {

OmbrelNoDisplayFunction noDisplayFound = nullptr;

struct HeldMessage {
    QtMsgType type;
    QByteArray category;
    QString text;
};
QList<HeldMessage> heldMessages;

// While the application is made: Qt's only fatal message then is that no
// platform could be opened, which would abort the process after a screenful
// of plugin names. It becomes the program's one line instead; what Qt says
// meanwhile waits until the application stands, and is dropped if it does not.
void HoldWhileStarting(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    if (type == QtFatalMsg)
        noDisplayFound();
    heldMessages.append({type, QByteArray(context.category), text});
}

void PassHeldMessages()
{
    for (const HeldMessage& held : std::as_const(heldMessages)) {
        const QMessageLogContext context(nullptr, 0, nullptr, held.category.constData());
        qt_message_output(held.type, context, held.text);
    }
    heldMessages.clear();
}

} // namespace

extern "C" __attribute__((visibility("default"))) int
OmbrelWindowMain(int argc, char** argv, const OmbrelWindowFile* file, OmbrelNoDisplayFunction noDisplay)
{
    Q_UNUSED(argc);
    noDisplayFound = noDisplay;
    const QtMessageHandler previous = qInstallMessageHandler(HoldWhileStarting);
    // The arguments are the program's, already understood: Qt is given none
    // of them to take as its own options.
    int qtArgc = 1;
    QApplication app(qtArgc, argv);
    qInstallMessageHandler(previous);
    PassHeldMessages();

    // The title captions every message box. It is the name, not Qt's display
    // name, which Qt would append to the window's own caption.
    QApplication::setApplicationName(QStringLiteral("Ombrel"));
    // Lets the desktop match the window to its entry and icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("ombrel"));
    SetUpDesktop();

    MainForm = new TMainForm;
    // As a file manager's "Open with" gives it.
    const QString text = QString::fromUtf8(file->text);
    if (!text.isEmpty())
        MainForm->setFilePath(text, QByteArray(file->bytes, static_cast<qsizetype>(file->size)));
    MainForm->show();
    const int status = QApplication::exec();
    delete MainForm;
    MainForm = nullptr;
    return status;
}
