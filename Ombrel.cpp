// Start-up: the window, or the command line when it names a command. Only the
// window needs a display; the command line runs the same runs without one.
// Nothing is read at start-up and nothing is saved at the end.
#include "CommandLine.h"
#include "Desktop.h"
#include "MainForm.h"

#include <QApplication>

#include <optional>

int main(int argc, char** argv)
{
    const std::optional<NamedFile> windowFile = WindowRequest(argc, argv);
    if (!windowFile)
        return RunTerminal(argc, argv);

    // The arguments are the program's, already understood: Qt is given none
    // of them to take as its own options.
    int qtArgc = 1;
    QApplication app(qtArgc, argv);
    // The title captions every message box. It is the name, not Qt's display
    // name, which Qt would append to the window's own caption.
    QApplication::setApplicationName(QStringLiteral("Ombrel"));
    // Lets the desktop match the window to its entry and icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("ombrel"));
    SetUpDesktop();

    MainForm = new TMainForm;
    // As a file manager's "Open with" gives it.
    if (!windowFile->text.isEmpty())
        MainForm->setFilePath(windowFile->text, windowFile->bytes);
    MainForm->show();
    const int status = QApplication::exec();
    delete MainForm;
    MainForm = nullptr;
    return status;
}
