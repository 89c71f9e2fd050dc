// The command line's messages in the user's language, as every command
// speaks: Russian where the locale is Russian (LC_ALL, LC_MESSAGES, LANG, as
// QLocale::system() reads them), English otherwise. The texts are English in
// the code; translations/ombrel_*.ts hold the others, built into the program
// by lrelease. The window does not use them: it speaks only Russian.
#pragma once

#include <QString>

// text in the user's language; context groups the texts as the .ts file
// does. Needs no application object, so that even a message before one
// exists, or while one is being made, is translated. lupdate finds the texts
// as it finds QCoreApplication::translate()'s (-tr-function-alias).
QString Translated(const char* context, const char* text);

// Whether the messages are translated (the locale has a translation).
bool MessagesTranslated();

// Qt's own texts on the command line (the parser's usage line, its option
// descriptions and errors) in the same language as ours: Qt's translation
// for the locale, installed into the application, which must exist. Nothing
// for English, or where Debian's qt6-translations-l10n is missing.
void InstallQtMessages();
