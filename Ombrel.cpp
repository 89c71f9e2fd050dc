// Start-up: the application titled "Ombrel", its one window, the event loop.
// Nothing is read at start-up and nothing is saved at the end.
#include "Desktop.h"
#include "MainForm.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    // The title captions every message box. It is the name, not Qt's display
    // name, which Qt would append to the window's own caption.
    QApplication::setApplicationName(QStringLiteral("Ombrel"));
    // Lets the desktop match the window to its entry and icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("ombrel"));
    SetUpDesktop();

    MainForm = new TMainForm;
    MainForm->show();
    const int status = QApplication::exec();
    delete MainForm;
    MainForm = nullptr;
    return status;
}
