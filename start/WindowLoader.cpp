/*
 * Finds the window's library beside the running executable, loads it, and hands the process to its
 * one exported function until the window closes. WindowLibraryPlaces lists the candidate paths;
 * RunWindow takes the first that loads, looks up the entry symbol and passes it the requested file
 * as plain C pointers. A failure on the way is told through Complain and returns 1 before any
 * window exists.
 */
#include "WindowLoader.h"

#include "MessageLanguage.h"
#include "TerminalOutput.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <dlfcn.h>

QStringList WindowLibraryPlaces(const QString& programPath)
{
    // For a program at /opt/x/bin/ombrel the second place is /opt/x/bin/libombrel-window.so;
    // cleanPath folds any ".." of the first, so messages show a plain path.
    const QDir programDir = QFileInfo(programPath).absoluteDir();
    const QString library = QString::fromLatin1(kWindowLibraryName);
    return {QDir::cleanPath(programDir.filePath(QStringLiteral(OMBREL_WINDOW_FROM_BIN "/") + library)),
            programDir.filePath(library)};
}

int RunWindow(int argc, char** argv, const NamedFile& file, OmbrelNoDisplayFunction noDisplay)
{
    // The program's own file, wherever it was started from: argv[0] may be a
    // bare name found on the PATH, or a link.
    const QString program = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    if (program.isEmpty()) {
        Complain(Translated("WindowLoader",
                            "cannot find the window's library: /proc/self/exe does not name the program"));
        return 1;
    }
    const QStringList places = WindowLibraryPlaces(program);
    QByteArray reason;
    void* library = nullptr;
    for (const QString& place : places) {
        if (!QFileInfo::exists(place))
            continue;
        // Never closed: the window's statics live until the process ends.
        library = ::dlopen(QFile::encodeName(place).constData(), RTLD_NOW | RTLD_LOCAL);
        if (library)
            break;
        // Copied at once, since the next dl call may overwrite the text. With several failures the
        // last one is reported.
        reason = ::dlerror();
    }
    if (!library) {
        if (reason.isEmpty())
            reason = QFile::encodeName(places.join(QStringLiteral(", "))) + ": " +
                     Translated("WindowLoader", "no such file").toUtf8();
        Complain(Translated("WindowLoader", "cannot load the window's library: %1")
                     .arg(QString::fromLocal8Bit(reason)));
        return 1;
    }
    const auto windowMain = reinterpret_cast<OmbrelWindowMainFunction>(::dlsym(library, kWindowMainSymbol));
    if (!windowMain) {
        Complain(Translated("WindowLoader", "cannot load the window's library: %1")
                     .arg(QString::fromLocal8Bit(::dlerror())));
        return 1;
    }
    // windowFile only borrows these bytes, so text and file must outlive the call to windowMain.
    const QByteArray text = file.text.toUtf8();
    const OmbrelWindowFile windowFile{text.constData(), file.bytes.constData(),
                                      static_cast<std::size_t>(file.bytes.size())};
    return windowMain(argc, argv, &windowFile, noDisplay);
}
