/*
 * Looks texts up in the translation built into the program for the system's locale, and gives back
 * the English text where it has none. All three functions share one translator, loaded once on
 * first use.
 */
#include "MessageLanguage.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace {

// Loaded on the first message, so that a run that says nothing reads nothing.
const QTranslator& Messages()
{
    static const QTranslator* const translator = [] {
        static QTranslator loaded;
        (void)loaded.load(QLocale::system(), QStringLiteral("ombrel"), QStringLiteral("_"),
                          QStringLiteral(":/ombrel/i18n"));
        return &loaded;
    }();
    return *translator;
}

} // namespace

QString Translated(const char* context, const char* text)
{
    const QString translated = Messages().translate(context, text);
    return translated.isEmpty() ? QString::fromUtf8(text) : translated;
}

bool MessagesTranslated()
{
    return !Messages().isEmpty();
}

void InstallQtMessages()
{
    if (!MessagesTranslated())
        return;
    // Static because the application keeps only a pointer to the translator and uses it long after
    // this function returns.
    static QTranslator qt;
    if (qt.load(QLocale::system(), QStringLiteral("qtbase"), QStringLiteral("_"),
                QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(&qt);
}
