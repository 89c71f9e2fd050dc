// The file the user chose, as a run opens it: read-only for the digest, which
// never needs to write and must work on a read-only file too; for reading and
// writing for the cipher, although it only reads it, so that a file the user
// may not change, or one another program holds locked, is refused before
// anything is done to it.
//
// The file is examined once, when it is opened; the status kept then is what
// the rewrite later checks the file against.
#pragma once

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>

#include <sys/stat.h>

class ChosenFile {
public:
    enum class Access { Read, ReadWrite };

    // nativePath: the name's bytes (see ChosenPath.h); shownPath names the file in
    // errors. Throws IoError.
    ChosenFile(const QByteArray& nativePath, const QString& shownPath, Access access);
    ~ChosenFile() { closeQuietly(); }
    ChosenFile(const ChosenFile&) = delete;
    ChosenFile& operator=(const ChosenFile&) = delete;

    // The file as it was when opened; it may still change while it is read.
    const struct stat& status() const { return status_; }
    std::int64_t size() const { return status_.st_size; }

    // Reads size() bytes from the start into into[0..size()); a file that has
    // become shorter is an error.
    void readAll(std::uint8_t* into);
    // Up to capacity bytes from where the last read stopped; 0 at the end. The
    // file is read to its end rather than to the size it had when opened.
    std::size_t read(std::uint8_t* buffer, std::size_t capacity);

    // A failed close is an error, as for every file operation of the digest.
    void close();
    // For a file read whole before it is closed: a close cannot take back
    // bytes already read.
    void closeQuietly();

private:
    bool lockedElsewhere() const;

    QString path_;
    int fd_ = -1;
    struct stat status_ {};
};
