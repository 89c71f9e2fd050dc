// The MD5 run's scratch file "temp.$$$", which holds the padded message.
//
// Each run gets a directory of its own (mode 0700) under the system's
// temporary location ($TMPDIR, else /tmp), and the file is created there
// exclusively and never through a link. A shared, guessable name would let
// anyone on the machine plant a link to one of the user's files and have the
// run overwrite it; a fresh private directory leaves nothing to guess.
//
// The directory is opened once and everything inside it is reached through
// that descriptor, never again by path: with a temporary location that others
// may write to, a path can come to name someone else's directory meanwhile.
// The run holds an flock on the directory for as long as it lives, which is
// how a later run tells a directory whose run was killed from a live one.
//
// The file and its directory are removed when the object goes, whatever
// happened; remove() does it earlier and reports a failure.
#pragma once

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>

#include <sys/stat.h>

// $TMPDIR, else /tmp, as the system's bytes, without a trailing slash.
QByteArray ScratchLocation();

class ScratchFile {
public:
    static constexpr const char* Name = "temp.$$$";

    // Makes the directory, checks that length bytes fit where it is, and
    // creates the file, open for writing at its end. A file that would not fit
    // is refused before anything is written, naming the place and both sizes.
    // Throws IoError.
    explicit ScratchFile(std::uint64_t length);
    ~ScratchFile();
    ScratchFile(const ScratchFile&) = delete;
    ScratchFile& operator=(const ScratchFile&) = delete;

    const QString& path() const { return path_; }
    // Whether the file lies in memory (tmpfs), where removing it frees its
    // pages one by one: some 120 ms for 512 MiB, three times a disk's.
    bool inMemory() const { return inMemory_; }

    // Asks the file system for room for length bytes in one go, which makes the
    // writes cheaper; only a hint, so a refusal is left to the writes to report.
    // Not in memory: tmpfs would zero-fill it all first.
    void reserve(std::uint64_t length);
    // Appends all of data; a full disk is an error here or at finishWriting().
    // Safe on a thread other than the one that made the object, as long as only
    // one thread writes and finishWriting() waits for it.
    void write(const std::uint8_t* data, std::size_t length);
    void finishWriting();

    // Deletes the file and its directory. Throws IoError.
    void remove();

private:
    void makeDirectory();
    void checkRoom(std::uint64_t length);
    void closeQuietly();
    void removeQuietly();

    QByteArray location_;
    QString directory_;
    QString path_;
    QByteArray nativeDirectory_;
    int directoryFd_ = -1; // holds the run's lock
    int fd_ = -1;
    bool fileExists_ = false;
    bool inMemory_ = false;
};

// Removes the scratch directories that runs killed before their end left under
// location: only directories named as a run names its own, owned by this
// user, and whose lock nobody holds (a live run holds its own). Only the
// scratch file is removed from them, and a directory with anything else in it
// stays. A directory whose scratch file is keep (the chosen file, say, when the
// user asks for the digest of a leftover) stays as well. Nothing here is an
// error: what cannot be removed is left for a later run.
void RemoveLeftScratchDirectories(const QByteArray& location, const struct stat* keep);
