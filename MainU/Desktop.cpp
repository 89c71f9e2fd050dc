/*
 * Gives the application its icon and Russian texts; neither step needs the other, so a failed
 * translation load does not stop start-up.
 */
#include "Desktop.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

QIcon ProgramIcon()
{
    QIcon builtIn;
    for (const int size : {16, 24, 32, 48, 64, 128, 256})
        builtIn.addFile(QStringLiteral(":/ombrel/icons/ombrel-%1.png").arg(size), QSize(size, size));
    return QIcon::fromTheme(QStringLiteral("ombrel"), builtIn);
}

bool LoadQtTranslations()
{
    auto* translator = new QTranslator(QCoreApplication::instance());
    if (!translator->load(QStringLiteral("qtbase_ru"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        // Not installed yet, so nothing else uses it and it need not wait for its parent to delete
        // it.
        delete translator;
        return false;
    }
    QCoreApplication::installTranslator(translator);
    // Reached only after a successful load, so formats never turn Russian beside English texts.
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    return true;
}

void SetUpDesktop()
{
    LoadQtTranslations();
    QApplication::setWindowIcon(ProgramIcon());
}
