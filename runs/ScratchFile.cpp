#include "ScratchFile.h"

#include "IoError.h"

#include <QFile>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <limits>
#include <unistd.h>

namespace {

// Not QDir::tempPath(): that decodes $TMPDIR into text and cleans it as text,
// so bytes the locale cannot decode, or a ".." after a link, no longer name
// the directory the system means, and a missing directory comes back empty.
QByteArray temporaryLocation()
{
    QByteArray location = qgetenv("TMPDIR");
    if (location.isEmpty())
        location = QByteArrayLiteral("/tmp");
    while (location.size() > 1 && location.endsWith('/'))
        location.chop(1);
    return location;
}

} // namespace

ScratchFile::ScratchFile()
{
    QByteArray pattern = temporaryLocation() + QByteArrayLiteral("/ombrel-XXXXXX");
    if (::mkdtemp(pattern.data()) == nullptr)
        throw IoError(QStringLiteral("создать временную папку"), QFile::decodeName(pattern), errno);
    nativeDirectory_ = pattern;
    directory_ = QFile::decodeName(nativeDirectory_);
    directoryExists_ = true;

    nativePath_ = nativeDirectory_ + '/' + Name;
    path_ = QFile::decodeName(nativePath_);
    fd_ = ::open(nativePath_.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd_ < 0) {
        const int error = errno;
        ::rmdir(nativeDirectory_.constData());
        directoryExists_ = false;
        throw IoError(QStringLiteral("создать файл"), path_, error);
    }
    fileExists_ = true;
}

ScratchFile::~ScratchFile()
{
    closeQuietly();
    if (fileExists_)
        ::unlink(nativePath_.constData());
    if (directoryExists_)
        ::rmdir(nativeDirectory_.constData());
}

void ScratchFile::closeQuietly()
{
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
}

void ScratchFile::reserve(std::uint64_t length)
{
    // Keeping the size leaves the file's length to what is written, whatever
    // the chosen file's size turns out to be while it is copied.
    if (length > 0 && length <= std::uint64_t(std::numeric_limits<off_t>::max()))
        ::fallocate(fd_, FALLOC_FL_KEEP_SIZE, 0, off_t(length));
}

void ScratchFile::write(const std::uint8_t* data, std::size_t length)
{
    while (length > 0) {
        const ssize_t n = ::write(fd_, data, length);
        if (n < 0 && errno == EINTR)
            continue;
        // A write that takes nothing without saying why is a full disk.
        if (n <= 0)
            throw IoError(QStringLiteral("записать файл"), path_, n < 0 ? errno : ENOSPC);
        data += n;
        length -= static_cast<std::size_t>(n);
        written_ += static_cast<std::uint64_t>(n);
    }
}

void ScratchFile::finishWriting()
{
    const int fd = fd_;
    fd_ = -1;
    // Some file systems only report a lost write when the file is closed. On
    // Linux the descriptor is gone even when close() is interrupted.
    if (::close(fd) != 0 && errno != EINTR)
        throw IoError(QStringLiteral("закрыть файл"), path_, errno);
}

void ScratchFile::openForReading()
{
    fd_ = ::open(nativePath_.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd_ < 0)
        throw IoError(QStringLiteral("открыть файл"), path_, errno);
    ::posix_fadvise(fd_, 0, 0, POSIX_FADV_SEQUENTIAL);
    readBack_ = 0;
}

std::size_t ScratchFile::read(std::uint8_t* buffer, std::size_t capacity)
{
    const std::uint64_t left = written_ - readBack_;
    const std::size_t wanted = left < capacity ? static_cast<std::size_t>(left) : capacity;
    std::size_t got = 0;
    while (got < wanted) {
        const ssize_t n = ::read(fd_, buffer + got, wanted - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw IoError(QStringLiteral("прочитать файл"), path_, errno);
        if (n == 0)
            throw IoError(QStringLiteral("прочитать файл"), path_, QStringLiteral("файл короче записанного"));
        got += static_cast<std::size_t>(n);
    }
    readBack_ += got;
    return got;
}

void ScratchFile::finishReading()
{
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0 && errno != EINTR)
        throw IoError(QStringLiteral("закрыть файл"), path_, errno);
}

void ScratchFile::remove()
{
    closeQuietly();
    if (fileExists_) {
        if (::unlink(nativePath_.constData()) != 0)
            throw IoError(QStringLiteral("удалить файл"), path_, errno);
        fileExists_ = false;
    }
    if (directoryExists_) {
        if (::rmdir(nativeDirectory_.constData()) != 0)
            throw IoError(QStringLiteral("удалить папку"), directory_, errno);
        directoryExists_ = false;
    }
}
