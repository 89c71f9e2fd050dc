// The command line's messages in the user's language, as every command
// speaks: Russian where the locale is Russian (LC_ALL, LC_MESSAGES, LANG, as
// QLocale::system() reads them), English otherwise. The command line's own
// texts are English in the code, with their Russian in
// translations/ombrel_ru.ts; the runs' texts are Russian in the code (Said.h),
// with their English in translations/ombrel_en.ts, for the command line only.
// lrelease builds both into the program. The window uses neither: it speaks
// only Russian.
#pragma once

#include <QString>

// text in the user's language; context groups the texts as the .ts file
// does. Needs no application object, so that even a message before one
// exists, or while one is being made, is translated. lupdate finds the texts
// as it finds QCoreApplication::translate()'s (-tr-function-alias).
QString Translated(const char* context, const char* text);

// Whether the messages are translated (the locale has a translation).
bool MessagesTranslated();

// The runs' texts in the same language as ours from now on: their English
// forms unless ours are translated. Read only once a run says something.
void SpeakTheRunsInOurLanguage();

// The few words of Qt's own that the parser's --help puts around ours ("Usage:
// %1", "Options:"), in the same language: our catalogue, which holds them,
// installed into the application, which must exist.
void InstallParserWords();
