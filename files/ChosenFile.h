// The file the user chose, as a run opens it: read-only for the digest, which
// never needs to write and must work on a read-only file too; for reading and
// writing for the cipher, although it only reads it, so that a file the user
// may not change, or one another program holds locked, is refused before
// anything is done to it.
//
// The file is examined once, when it is opened; the status kept then is what
// the rewrite later checks the file against. Opened for writing, the file
// stays open and locked until the rewrite has replaced it, so that no other
// program that takes locks can change it meanwhile.
//
// A file system may refuse to open an existing file for writing at all while
// it lets the rename replace it: gvfs's FUSE bridge (the SMB and SFTP places a
// GNOME file manager hands over) answers EOPNOTSUPP. Such a file is opened
// for reading and locked, as long as the user may write it; only the rename
// can rewrite it (writable() says which).
#pragma once

#include "InodeFlags.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>

#include <sys/stat.h>

class ChosenFile {
public:
    enum class Access { Read, ReadWrite };

    // nativePath is the name's bytes, shownPath the name as the user sees it.
    // Throws IoError.
    ChosenFile(const QByteArray& nativePath, const QString& shownPath, Access access);
    ~ChosenFile() { closeQuietly(); }
    ChosenFile(const ChosenFile&) = delete;
    ChosenFile& operator=(const ChosenFile&) = delete;

    // The file as it was when opened; it may still change while it is read.
    const struct stat& status() const { return status_; }
    std::int64_t size() const { return status_.st_size; }
    // The name the messages show.
    const QString& shownPath() const { return path_; }
    const QByteArray& nativePath() const { return native_; }
    // The descriptor of the open file, which its protections are copied from.
    int descriptor() const { return fd_; }
    // Its inode flags as they were before it was opened for writing (unknown
    // when it is opened for reading only).
    const InodeFlags& inodeFlags() const { return flags_; }
    // Whether the file was opened for writing; false for reading, and for a
    // file opened for writing on a file system that opens none so.
    bool writable() const { return writable_; }

    // Reads size() bytes from the start into into[0..size()); a file that has
    // become shorter is an error.
    void readAll(std::uint8_t* into);
    // Up to capacity bytes from where the last read stopped; 0 at the end. The
    // file is read to its end rather than to the size it had when opened.
    std::size_t read(std::uint8_t* buffer, std::size_t capacity);

    // The file's own name, with every symbolic link on the way resolved, as
    // it was when opened for writing: where its new content and its backup
    // are put. Throws IoError.
    const QByteArray& resolvedPath();
    // Throws IoError unless the file is still, under its resolved name, the
    // one that was opened and read: the same inode, its size and times as
    // they were. Whatever another program did meanwhile would otherwise be
    // lost under the rewrite.
    void checkUnchanged();
    // The run itself gave the file another name, which moves its change time:
    // that time is the one checkUnchanged() expects from now on, as long as
    // nothing else about the file changed. Throws IoError as checkUnchanged().
    void acceptNewName();

    // Closes the file for its new content to take its name, on a share whose
    // sharing rules refuse to rename over a file some handle holds open
    // (ShareRules.h). Its lock goes with it; checkUnchanged() then finds the
    // file by its name alone and checks all of it there: the inode, its size
    // and times. Throws IoError as close().
    void closeBeforeRename();

    // A failed close is an error, as for every file operation of the digest.
    void close();
    // For a file read whole before it is closed: a close cannot take back
    // bytes already read.
    void closeQuietly();

private:
    struct stat statusNow();

    QString path_;
    QByteArray native_;
    QByteArray resolved_;
    int fd_ = -1;
    bool writable_ = false;
    struct stat status_ {};
    InodeFlags flags_;
};
