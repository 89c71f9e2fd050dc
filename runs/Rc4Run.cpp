#include "Rc4Run.h"

#include "BackupCopy.h"
#include "EncryptedFile.h"
#include "FileExists.h"
#include "IoError.h"
#include "KeyCheck.h"
#include "KeyText.h"
#include "SafeRewrite.h"
#include "rc4.h"

#include <QFile>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <memory>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The chosen file, opened for reading and writing although the run only reads
// it: a file the user may not change, or one another program holds locked, is
// refused before anything is done to it.
class ChosenFile {
public:
    explicit ChosenFile(const QString& path) : path_(path)
    {
        fd_ = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CLOEXEC | O_NOCTTY);
        if (fd_ < 0)
            throw IoError(QStringLiteral("открыть файл"), path_, errno);
        // The destructor does not run for a constructor that throws.
        const auto fail = [this](IoError error) {
            close();
            return error;
        };
        if (lockedElsewhere())
            throw fail(IoError(QStringLiteral("открыть файл"), path_,
                               QStringLiteral("файл занят другой программой")));
        if (::fstat(fd_, &status_) != 0)
            throw fail(IoError(QStringLiteral("узнать размер файла"), path_, errno));
    }
    ~ChosenFile() { close(); }
    ChosenFile(const ChosenFile&) = delete;
    ChosenFile& operator=(const ChosenFile&) = delete;

    const struct stat& status() const { return status_; }
    std::int64_t size() const { return status_.st_size; }

    // Reads the whole file into into[0..size()).
    void readAll(std::uint8_t* into)
    {
        std::int64_t done = 0;
        while (done < size()) {
            const ssize_t got = ::pread(fd_, into + done, static_cast<std::size_t>(size() - done), done);
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0)
                throw IoError(QStringLiteral("прочитать файл"), path_, errno);
            if (got == 0)
                throw IoError(QStringLiteral("прочитать файл"), path_,
                              QStringLiteral("файл стал короче во время чтения"));
            done += got;
        }
    }

    void close()
    {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }

private:
    // Programs lock files in one of two ways that do not see each other: whole
    // files with flock, byte ranges with fcntl. Only a lock held elsewhere
    // refuses the file; a file system without locks has nobody to hold one.
    bool lockedElsewhere() const
    {
        if (::flock(fd_, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK)
            return true;
        struct flock probe {};
        probe.l_type = F_WRLCK;
        probe.l_whence = SEEK_SET;
        probe.l_start = 0;
        probe.l_len = 0; // the whole file
        return ::fcntl(fd_, F_OFD_GETLK, &probe) == 0 && probe.l_type != F_UNLCK;
    }

    QString path_;
    int fd_ = -1;
    struct stat status_ {};
};

void StartCipher(WindowOps& window, const QByteArray& keyBytes)
{
    window.setCursor(CursorShape::HourGlass);
    window.setTag(1);
    const ShortString key = KeyShortString(keyBytes);
    RC4Init(key.data());
    window.setEnabled(Control::FileEdit, false);
    window.setEnabled(Control::OpnBtn, false);
    window.setEnabled(Control::CheckBox1, false);
    window.setEnabled(Control::KeyEdit, false);
    window.setEnabled(Control::RC4Button, false);
    // No other run, and no mode switch, may start while this one pumps events.
    window.setEnabled(Control::AlgBox, false);
}

// The buffer never overlaps the cipher state, and saying so lets the compiler
// keep the cipher's indices in registers across a piece. Kept out of line:
// once inlined, the promise is lost and the indices go through memory again.
// Eight bytes are read and written as one word: a byte of the word is
// replaced by XORing in what changes it, and since RC4CryptByte(b) XOR b is
// the keystream byte, the compiler drops the per-byte reads and writes.
[[gnu::noinline]] void CryptPiece(std::uint8_t* __restrict bytes, std::int64_t count)
{
    std::int64_t n = 0;
    if constexpr (std::endian::native == std::endian::little) {
        for (; n + 8 <= count; n += 8) {
            std::uint64_t word;
            std::memcpy(&word, bytes + n, 8);
            std::uint64_t changed = word;
#pragma GCC unroll 8
            for (unsigned k = 0; k < 8; ++k) {
                const auto b = static_cast<std::uint8_t>(word >> (8 * k));
                changed ^= std::uint64_t(RC4CryptByte(b) ^ b) << (8 * k);
            }
            std::memcpy(bytes + n, &changed, 8);
        }
    }
    for (; n < count; ++n)
        bytes[n] = RC4CryptByte(bytes[n]);
}

// A piece takes a few microseconds, far less than the pump's own interval, so
// the window looks as it would with a pump and a step per byte; those per-byte
// calls would cost more than the cipher itself.
void CryptInPlace(WindowOps& window, std::uint8_t* bytes, std::int64_t count)
{
    for (std::int64_t done = 0; done < count;) {
        const std::int64_t piece = std::min(kCipherPiece, count - done);
        CryptPiece(bytes + done, piece);
        done += piece;
        window.processMessages();
        window.stepProgressBy(piece);
    }
}

// Completion's steps; after a failure the fields keep the path and key so that
// the user can try again.
void Completion(WindowOps& window, bool emptyFields)
{
    if (emptyFields) {
        window.setFileText(QString());
        window.setKeyText(QString());
    }
    window.setEnabled(Control::KeyEdit, true);
    window.setEnabled(Control::FileEdit, true);
    window.setEnabled(Control::OpnBtn, true);
    window.setProgressPosition(0);
    window.setEnabled(Control::CheckBox1, true);
    window.setEnabled(Control::RC4Button, true);
    window.setEnabled(Control::AlgBox, true);
    window.setCursor(CursorShape::Default);
    window.setTag(0);
}

void Run(WindowOps& window)
{
    std::fill(std::begin(KeyCheck), std::end(KeyCheck), std::uint8_t{0});

    const QString path = window.fileText();
    if (!FileExists(path)) {
        window.showMessage(QStringLiteral("Файл не существует"));
        return;
    }

    ChosenFile file(path);
    const std::int64_t size = file.size();
    // The file is read before its size is judged, since the marker decides
    // which limit applies; nothing above the larger limit is read. One buffer
    // serves the whole run: the file lands at offset 13, so that a plain file
    // needs only its header written in front of it.
    std::unique_ptr<std::uint8_t[]> buffer;
    std::uint8_t* data = nullptr;
    if (SizeAccepted(size, true)) {
        buffer =
            std::make_unique_for_overwrite<std::uint8_t[]>(static_cast<std::size_t>(kHeaderLength + size));
        data = buffer.get() + kHeaderLength;
        file.readAll(data);
    }
    const bool marked = data && HasMarker(data, size);
    if (!SizeAccepted(size, marked)) {
        // Not held open, nor locked, while the message waits for the user.
        file.close();
        window.showMessage(QStringLiteral("Файл пуст или превышено ограничение 512 kb"));
        return;
    }

    window.showProgress();
    window.setProgressPosition(0);
    window.setProgressMax(size);

    const QByteArray keyBytes = KeyTextBytes(window.keyText());
    FillKeyCheck(keyBytes);

    if (marked) {
        file.close();
        if (size < kHeaderLength || !KeyCheckMatches(data)) {
            window.showMessage(QStringLiteral("Неверный ключ"));
            return;
        }
        StartCipher(window, keyBytes);
        CryptInPlace(window, data + kHeaderLength, size - kHeaderLength);
        // Other hard links, if any, keep the ciphertext: nothing readable is
        // left behind.
        SafeRewrite(path, file.status(), data + kHeaderLength,
                    static_cast<std::size_t>(size - kHeaderLength));
    } else {
        // The rewrite gives the name a new file; other names of the old one
        // would keep the plain text readable.
        if (file.status().st_nlink > 1)
            throw IoError(QStringLiteral("зашифровать файл"), path,
                          QStringLiteral("у файла есть другие имена (жёсткие ссылки), под которыми "
                                         "его содержимое осталось бы незашифрованным"));
        WriteHeader(buffer.get());
        StartCipher(window, keyBytes);
        file.close();
        if (window.backupChecked())
            BackupCopy(path, file.status(), data, static_cast<std::size_t>(size));
        CryptInPlace(window, data, size);
        SafeRewrite(path, file.status(), buffer.get(), static_cast<std::size_t>(kHeaderLength + size));
    }
    Completion(window, true);
}

} // namespace

void RC4FileRun(WindowOps& window)
{
    try {
        Run(window);
    } catch (const IoError& error) {
        window.showMessage(error.message());
        Completion(window, false);
    }
}
