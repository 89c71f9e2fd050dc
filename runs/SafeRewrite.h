// Rewriting a file so that no failure, kill or full disk can leave it half
// written: the new bytes go to a temporary file beside it, are synced, and only
// then renamed over it. At every moment the name holds either the old bytes or
// the whole new ones.
//
// The temporary file is made unnamed where the file system allows (O_TMPFILE),
// so that a run killed while writing it leaves nothing behind. It takes a
// free name directly; over a name in use it gets a hidden name of its own
// (linkat) just before it is renamed there, and a kill between those two
// calls is the only one that can leave it behind. Elsewhere it is a hidden
// named file from the start. A run holds a lock on its temporary file for as
// long as it has it open, and every new file first removes the temporary
// files beside its target that a killed run left: those of its own name
// pattern, the user's, with no lock on them.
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

// What a new file takes from an open file: owner, group, permission bits, ACL
// and the extended attributes the user may set.
struct ProtectionsOf {
    int fd;
    const struct stat& status;
    QByteArray name; // for libacl's and libattr's own reports
};

// A file's new content, whole and synced beside the name it is meant for, and
// in no place the user sees until put(). Dropped unput, it leaves nothing
// behind.
class NewFile {
public:
    // Writes data to a new file in target's directory and gives it exactly
    // the protections of like. Any of them that cannot be given is an error:
    // a copy with weaker walls is worse than none. shownPath names the new
    // file's place in errors. Throws IoError.
    NewFile(const QByteArray& target, const ProtectionsOf& like, const std::uint8_t* data, std::size_t size,
            const QString& shownPath);
    // The same, with the protections of the chosen file.
    NewFile(const QByteArray& target, const ChosenFile& like, const std::uint8_t* data, std::size_t size,
            const QString& shownPath);
    ~NewFile() { discard(); }
    NewFile(const NewFile&) = delete;
    NewFile& operator=(const NewFile&) = delete;

    // Puts the file under its name, replacing what was there; a symbolic link
    // there is replaced, never followed, and so is nothing else: a directory
    // stays. Throws IoError.
    void put();
    // Closes the file, once in place; a failed close (a late write error of
    // the file system) is an error. Throws IoError.
    void close();

    const QByteArray& target() const { return target_; }
    const QByteArray& directory() const { return directory_; }
    const QString& shownPath() const { return shownPath_; }

private:
    void createNamed();
    bool link(const QByteArray& name);
    void discard();

    QByteArray target_;
    QByteArray directory_;
    QString shownPath_;
    QByteArray temporary_; // its hidden name, once it has one
    int fd_ = -1;
    bool named_ = false; // temporary_ is a name of ours on disk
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
// the plain copy to put at its name (the file's ".bak") first, so that the
// file is never rewritten before its copy is safe; an older copy there comes
// back if the rewrite then fails. The file must still be the one that was read. Throws IoError.
void SafeRewrite(ChosenFile& file, const std::uint8_t* data, std::size_t size, NewFile* backup = nullptr);

// Rewrites the file at path, which was found as original, the same way; for a
// caller that holds no ChosenFile. Throws IoError.
void SafeRewrite(const QString& path, const struct stat& original, const std::uint8_t* data,
                 std::size_t size);
