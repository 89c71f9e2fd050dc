// Rewriting a file so that no failure, kill or full disk can leave it half
// written: the new bytes go to a temporary file beside it, are synced, and only
// then renamed over it. At every moment the name holds either the old bytes or
// the whole new ones.
//
// The temporary file is made unnamed where the file system allows (O_TMPFILE),
// so that a run killed while writing it leaves nothing behind; it gets a
// hidden name only just before it is renamed into place, and a kill between
// those two calls is the only one that can leave it. Elsewhere it is a hidden
// named file from the start.
//
// The rename gives the name a new inode, so other hard links to the file keep
// the old bytes; the caller decides whether that is acceptable.
//
// Not QSaveFile: it gives the new file the writer's owner and group rather
// than the old file's, drops its ACL and extended attributes, never sees the
// file as the run opened it (its links, its replacement meanwhile), ignores a
// failed sync to disk, and does not sync the directory, so a crash could still
// lose the rename.
#pragma once

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>

#include <sys/stat.h>

class ChosenFile;

// A file's new content, whole and synced beside the name it is meant for, and
// in no place the user sees until put() or exchange(). Dropped unput, it
// leaves nothing behind.
class NewFile {
public:
    // Writes data to a new file in target's directory and gives it exactly
    // the protections of the open file like: owner, group, permission bits,
    // ACL and the extended attributes the user may set. Any of them that
    // cannot be given is an error: a copy with weaker walls is worse than
    // none. shownPath names the new file's place in errors. Throws IoError.
    NewFile(const QByteArray& target, const ChosenFile& like, const std::uint8_t* data, std::size_t size,
            const QString& shownPath);
    ~NewFile();
    NewFile(const NewFile&) = delete;
    NewFile& operator=(const NewFile&) = delete;

    // Puts the file under its name, replacing what was there; a symbolic link
    // there is replaced, never followed. Throws IoError.
    void put();
    // As put(), but what was under the name is kept aside until forget() or
    // undo(), so that it can come back if what follows fails. Throws IoError.
    void exchange();
    // After exchange(): puts back what was under the name. Best effort; the
    // caller is already reporting a failure.
    void undo();
    // After exchange(): removes what was under the name for good.
    void forget();

    const QByteArray& directory() const { return directory_; }

private:
    void name();
    void discard();

    QByteArray target_;
    QByteArray directory_;
    QString shownPath_;
    QByteArray temporary_; // its hidden name, once it has one
    int fd_ = -1;
    bool named_ = false; // temporary_ is a name of ours on disk
    bool exchanged_ = false;
};

// Makes the renames into directory survive a crash; one call serves every
// rename made into it before. It comes after the rename, when the name already
// holds the whole new bytes, so it cannot fail the rewrite: a report of failure
// then would keep the path and key in the window and invite a second click,
// which would undo what was done. A directory the user may write but not read
// cannot be opened for this, and is left to the system.
void SyncDirectory(const QByteArray& directory);

// Rewrites the chosen file, open for writing, with data. A symbolic link
// stays a link and the file it leads to is rewritten. backup, when given, is
// the plain copy to put at the file's ".bak" first, so that the file is never
// rewritten before its copy is safe, and an older copy comes back if the
// rewrite fails. The file must still be the one that was read. Throws IoError.
void SafeRewrite(ChosenFile& file, const std::uint8_t* data, std::size_t size, NewFile* backup = nullptr);

// Rewrites the file at path, which was found as original, the same way; for a
// caller that holds no ChosenFile. Throws IoError.
void SafeRewrite(const QString& path, const struct stat& original, const std::uint8_t* data,
                 std::size_t size);
