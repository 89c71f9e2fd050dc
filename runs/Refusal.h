// The refusals of a file, each in two forms: the window's own text, fixed by
// its design, and what is meant, said exactly (a folder is a folder; an empty
// file and one too large are told apart, with the size and the limit), for a
// front end that names the file anyway, as the command line does.
#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>

struct Refusal {
    QString design;
    QString meant;
};

// No regular file at nativePath (the file-exists test failed): in the
// system's words where it has them ("No such file or directory", "Is a
// directory").
Refusal NoFileRefusal(const QByteArray& nativePath);

// A file of size bytes outside the limits; marked: it starts with the marker,
// so that the larger limit applies.
Refusal SizeRefusal(std::int64_t size, bool marked);

Refusal WrongKeyRefusal();
