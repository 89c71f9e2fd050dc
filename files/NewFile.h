// A file's new content written whole beside the name it is meant for, with
// that file's protections, and put under the name only when it is complete:
// the piece of a rewrite that no failure, kill or full disk can leave half
// done.
//
// The temporary file is made unnamed where the file system allows (O_TMPFILE),
// so that a run killed while writing it leaves nothing behind. It takes a
// free name directly; over a name in use it gets a hidden name of its own
// (linkat) just before it is renamed there. Elsewhere it is a hidden named
// file from the start. Before a temporary file takes a hidden name, the name
// is recorded in the state folder (TemporaryRecord.h), so that what a run
// killed meanwhile leaves is found by the next run without looking for it. A
// run holds a lock on its temporary file for as long as it has it open. Its
// record goes only once the file is gone: a temporary file that cannot be
// removed keeps its record, for the next run to remove it, and is said.
//
// On a share with sharing rules (ShareRules.h) the file is closed before it is
// renamed, and what the share cannot keep is neither asked nor set.
#pragma once

#include "InodeFlags.h"
#include "IoError.h"
#include "ShareRules.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

#include <sys/stat.h>

class ChosenFile;
class TemporaryRecord;

// What a new file takes from an open file: owner, group, permission bits, ACL,
// the extended attributes the user may set, and its inode flags.
struct ProtectionsOf {
    int fd; // -1 for a file gone already: its owner, group and mode only
    const struct stat& status;
    QByteArray name; // for libacl's and libattr's own reports
    InodeFlags flags = {};
    // When set, the new file is the user's own and this gives it, by its
    // descriptor, what it may have of them instead (UsersCopy.h). Throws
    // IoError.
    std::function<void(int fd)> asUsersOwn = {};
};

// A file's new content, whole beside the name it is meant for, and in no place
// the user sees until put(), which syncs it first. Dropped unput, it leaves
// nothing behind.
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
    ~NewFile();
    NewFile(const NewFile&) = delete;
    NewFile& operator=(const NewFile&) = delete;

    // Asks the system to start writing the file to disk now, for a file that
    // waits a while before put(): its sync there then finds less to wait for.
    // Only a hint.
    void startWriteback();
    // Syncs the file to disk now rather than in put(), which then finds it
    // synced. On failure the file is discarded. Throws IoError.
    void sync();
    // Gives the file, synced, the hidden name beside its target that put()
    // renames over a name in use, so that put() is then the rename alone.
    // Throws IoError.
    void takeHiddenName();
    // Syncs the file and puts it under its name, replacing what was there; a
    // symbolic link there is replaced, never followed, and so is nothing
    // else: a directory stays. lastCheck, when given, runs as the very last
    // step before the name changes, after the sync, and stops the put by
    // throwing: what it checks can then only change in the time of its own
    // calls. Throws IoError.
    void put(const std::function<void()>& lastCheck = {});
    // Gives the file the modification time of another, as a copy keeps it.
    // Throws IoError.
    void setModificationTime(const struct timespec& time);
    // Closes the file, once in place; a failed close (a late write error of
    // the file system) is an error. Throws IoError.
    void close();
    // Drops the file now, unput, as the destructor would: a run that gives up
    // removes what it wrote before it reports. Returns what could not be
    // removed, as a note for the report (IoError::addNote()); empty when
    // nothing is left.
    QString discard() noexcept;

    // The rules of the share the file lies on (ShareRules.h).
    const ShareRules& shareRules() const { return rules_; }
    const QByteArray& target() const { return target_; }
    const QByteArray& directory() const { return directory_; }
    const QString& shownPath() const { return shownPath_; }

private:
    void takeProtectionsOf(const ProtectionsOf& like);
    void createNamed();
    bool link(const QByteArray& name);
    [[noreturn]] void fail(int error);
    IoError failed(const QString& action, int error);
    IoError Refused(const QString& action, int error) const;

    QByteArray target_;
    QByteArray directory_;
    QString shownPath_;
    QByteArray temporary_; // its hidden name, once it has one
    int fd_ = -1;
    bool named_ = false; // temporary_ is a name of ours on disk
    bool synced_ = false;
    ShareRules rules_;
    struct stat own_ {};                      // the new file's own status, as made
    std::unique_ptr<TemporaryRecord> record_; // while temporary_ may stand on disk
};

// A protection of the file that the new file cannot be given where it lies:
// the file system refuses the call on the program's own new file (EOPNOTSUPP,
// ENOTSUP, ENOSYS; EPERM where the client refuses it to the file's own owner).
class NotKeptHere : public IoError {
public:
    using IoError::IoError;
};

// The file system refuses the user a new file in the folder (EACCES, EPERM,
// EROFS), although it was asked beforehand and seemed to allow one (gvfs does
// not say).
class NoNewFileHere : public IoError {
public:
    using IoError::IoError;
};

// Whether error, from a call that sets a protection on the program's own new
// file, says that the file system does not keep it.
bool NotKeptError(int error);
