// The language of what the runs and this layer say. Their texts are written in
// Russian, the window's own language, and the window shows them so. The
// command line speaks the user's language: where that is not Russian, it hands
// over a catalogue of their English forms before anything is said, and each
// text is looked up in it as it is made. The window never loads one.
//
// context groups the texts as the catalogue does ("files", "runs"); lupdate
// finds them as it finds QCoreApplication::translate()'s
// (-tr-function-alias translate=Said, in cli/CMakeLists.txt).
#pragma once

#include <QString>

class QTranslator;

// russian, or its form in the catalogue handed over.
QString Said(const char* context, const char* russian);

// From now on, texts come from the catalogue that catalogue() gives, asked for
// when a text is first said, from any thread (so it must be safe to call from
// several), and kept for as long as the program runs; none (nullptr) keeps the
// Russian ones.
using Catalogue = const QTranslator* (*)();
void SayFrom(Catalogue catalogue);
