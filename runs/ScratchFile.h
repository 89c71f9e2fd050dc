// The MD5 run's scratch file "temp.$$$", which holds the padded message.
//
// Each run gets a directory of its own (mode 0700) under the system's
// temporary location ($TMPDIR, else /tmp), and the file is created there
// exclusively and never through a link. A shared, guessable name would let
// anyone on the machine plant a link to one of the user's files and have the
// run overwrite it; a fresh private directory leaves nothing to guess.
//
// The file and its directory are removed when the object goes, whatever
// happened; remove() does it earlier and reports a failure.
#pragma once

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>

class ScratchFile {
public:
    static constexpr const char* Name = "temp.$$$";

    // Makes the directory and creates the file, open for writing at its end.
    // Throws IoError.
    ScratchFile();
    ~ScratchFile();
    ScratchFile(const ScratchFile&) = delete;
    ScratchFile& operator=(const ScratchFile&) = delete;

    const QString& path() const { return path_; }

    // Asks the file system for room for length bytes in one go, which makes the
    // writes cheaper; only a hint, so a refusal is left to the writes to report.
    void reserve(std::uint64_t length);
    // Appends all of data; a full disk is an error here or at finishWriting().
    void write(const std::uint8_t* data, std::size_t length);
    void finishWriting();

    // Reads the file back from its start. read() fills the buffer unless the
    // end comes first and returns 0 at the end; a file shorter than what was
    // written is an error.
    void openForReading();
    std::size_t read(std::uint8_t* buffer, std::size_t capacity);
    void finishReading();

    // Deletes the file and its directory. Throws IoError.
    void remove();

private:
    void closeQuietly();

    QString directory_;
    QString path_;
    QByteArray nativeDirectory_;
    QByteArray nativePath_;
    int fd_ = -1;
    bool fileExists_ = false;
    bool directoryExists_ = false;
    std::uint64_t written_ = 0;
    std::uint64_t readBack_ = 0;
};
