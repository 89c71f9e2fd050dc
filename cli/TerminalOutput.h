// Lines for the terminal: results on standard output, messages on standard
// error behind the program's name, as every tool writes them.
#pragma once

#include <QByteArray>
#include <QString>

// "ombrel: " + text + a line end, on standard error.
void Complain(const QByteArray& text);
void Complain(const QString& text);

// line + a line end, on standard output, flushed so that results and messages
// keep their order on a terminal.
void Report(const QByteArray& line);

// The bytes of a name as the user gave it, for showing it back.
QByteArray NameBytes(const QString& path);
