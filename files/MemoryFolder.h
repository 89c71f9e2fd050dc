// A private folder on a memory file system, for plain text that must never
// reach a disk: the text of an encrypted file while an editor has it. Only
// tmpfs counts (what statfs says, not what the name suggests); where there is
// none, no folder is made, rather than one on a disk.
//
// The folder is recorded in the state folder before anything is put in it, and
// the record is held locked for as long as the folder lives: a run killed with
// the folder still there leaves a record nobody holds, and the next run removes
// the folder it names (RemoveKilledMemoryFolders).
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstddef>
#include <vector>

// Where a memory folder may be made, in order: $XDG_RUNTIME_DIR (the user's
// own, usually tmpfs), then /dev/shm.
std::vector<QByteArray> MemoryFolderBases();

class MemoryFolder {
public:
    // Makes a fresh folder, 0700, under the first of bases on tmpfs, and
    // records it. Throws IoError saying why none could be had.
    explicit MemoryFolder(const std::vector<QByteArray>& bases = MemoryFolderBases());
    // Removes the folder with everything in it, unless kept.
    ~MemoryFolder();
    MemoryFolder(const MemoryFolder&) = delete;
    MemoryFolder& operator=(const MemoryFolder&) = delete;

    const QByteArray& path() const { return path_; }

    // Writes a file of that name in the folder, readable by the user alone;
    // returns its path. Throws IoError. The text comes from and goes to the
    // caller's own memory, which the caller wipes (SecretBytes.h).
    QByteArray write(const QByteArray& name, const char* content, std::size_t length);
    QByteArray write(const QByteArray& name, const QByteArray& content)
    {
        return write(name, content.constData(), static_cast<std::size_t>(content.size()));
    }
    // The file's content as it is now (whoever wrote it last, under whichever
    // inode), into into[0..capacity); returns how many bytes it read, capacity
    // for a file at least that long. Throws IoError.
    std::size_t read(const QByteArray& name, char* into, std::size_t capacity);
    // Nothing more than limit bytes, so a longer file gives limit + 1 of them.
    QByteArray read(const QByteArray& name, qsizetype limit)
    {
        QByteArray content(limit + 1, '\0');
        content.truncate(
            static_cast<qsizetype>(read(name, content.data(), static_cast<std::size_t>(limit + 1))));
        return content;
    }

    // Removes everything but the named file, and the record: the folder stays
    // for the user, who is told its name, to take the file from.
    void keepOnly(const QByteArray& name);
    // Removes the folder with everything in it, and its record. Never throws.
    void remove() noexcept;

private:
    QByteArray path_;
    int fd_ = -1;       // the folder, open, so that what is removed is in it
    int recordFd_ = -1; // held locked while the folder lives
    QByteArray record_;
};

// Removes the folders that killed runs left, by their records in the state
// folder: only a folder still the one recorded (the same inode, the user's, on
// tmpfs), and only when no live run holds its record. Returns one message per
// folder removed, and why the state folder could not be used; never throws.
QStringList RemoveKilledMemoryFolders();
