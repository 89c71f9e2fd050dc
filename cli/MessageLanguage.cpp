#include "MessageLanguage.h"

#include "Said.h"

#include <QCoreApplication>
#include <QLocale>
#include <QTranslator>

namespace {

// Loaded on the first message, so that a run that says nothing reads nothing.
QTranslator& Messages()
{
    static QTranslator* const translator = [] {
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

namespace {

// Nothing where our own texts are translated: the runs' Russian is then ours.
const QTranslator* EnglishForms()
{
    static const QTranslator* const forms = []() -> const QTranslator* {
        if (MessagesTranslated())
            return nullptr;
        static QTranslator loaded;
        return loaded.load(QStringLiteral(":/ombrel/i18n/ombrel_en.qm")) ? &loaded : nullptr;
    }();
    return forms;
}

} // namespace

void SpeakTheRunsInOurLanguage()
{
    SayFrom(&EnglishForms);
}

void InstallParserWords()
{
    if (MessagesTranslated())
        QCoreApplication::installTranslator(&Messages());
}
