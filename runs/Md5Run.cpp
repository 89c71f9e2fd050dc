#include "Md5Run.h"

#include "DigestText.h"
#include "FileExists.h"
#include "IoError.h"
#include "Md5Padding.h"
#include "ScratchFile.h"
#include "md5.h"

#include <QFile>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Large enough that the system calls cost nothing beside the digest, small
// enough to stay in the processor's cache between the read and the digest.
constexpr std::size_t PieceSize = 256 * 1024;
constexpr std::size_t BlockSize = 64;

// Thrown from a pump when the window is closing: the run stops at once.
struct RunClosed {};

// The chosen file, open for reading only: a digest never needs to write, and a
// read-only file must get one too.
class ChosenFile {
public:
    explicit ChosenFile(const QString& path) : path_(path)
    {
        // Without blocking: a pipe put in the file's place since it was found
        // would otherwise hold the window until something writes to it.
        fd_ = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
        if (fd_ < 0)
            throw IoError(QStringLiteral("открыть файл"), path_, errno);
        struct stat st {};
        int error = 0;
        if (::fstat(fd_, &st) != 0)
            error = errno;
        else if (!S_ISREG(st.st_mode))
            error = EINVAL;
        else if (::fcntl(fd_, F_SETFL, 0) != 0) // reads block again, as for any file
            error = errno;
        if (error != 0) {
            ::close(fd_);
            fd_ = -1;
            throw IoError(QStringLiteral("открыть файл"), path_, error);
        }
        ::posix_fadvise(fd_, 0, 0, POSIX_FADV_SEQUENTIAL);
    }
    ~ChosenFile()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    ChosenFile(const ChosenFile&) = delete;
    ChosenFile& operator=(const ChosenFile&) = delete;

    // The size now; the file may still change while it is read.
    std::uint64_t size() const
    {
        struct stat st {};
        return ::fstat(fd_, &st) == 0 && st.st_size > 0 ? std::uint64_t(st.st_size) : 0;
    }

    // Up to capacity bytes; 0 at the end. The file is read to its end rather
    // than to the size it had when opened, so the length field always matches
    // the bytes digested.
    std::size_t read(std::uint8_t* buffer, std::size_t capacity)
    {
        for (;;) {
            const ssize_t n = ::read(fd_, buffer, capacity);
            if (n >= 0)
                return static_cast<std::size_t>(n);
            if (errno != EINTR)
                throw IoError(QStringLiteral("прочитать файл"), path_, errno);
        }
    }

    void close()
    {
        const int fd = fd_;
        fd_ = -1;
        if (::close(fd) != 0 && errno != EINTR)
            throw IoError(QStringLiteral("закрыть файл"), path_, errno);
    }

private:
    QString path_;
    int fd_ = -1;
};

class Md5Run {
public:
    Md5Run(WindowOps& window, const ScratchObserver& observer) : window_(window), observer_(observer) {}

    // From opening the chosen file to deleting the scratch file; leaves the
    // digest in KeyEdit.
    void digestThroughScratchFile(const QString& path)
    {
        ChosenFile chosen(path);
        window_.showProgress();
        window_.setProgressPosition(0);

        const auto buffer = std::make_unique_for_overwrite<std::uint8_t[]>(PieceSize);
        ScratchFile scratch;
        scratch.reserve(chosen.size() + sizeof(MD5Padding::bytes));
        pump();

        // The file is staged in pieces, so memory stays the same for any size.
        std::uint64_t size = 0;
        while (const std::size_t n = chosen.read(buffer.get(), PieceSize)) {
            scratch.write(buffer.get(), n);
            size += n;
            pump();
        }
        chosen.close();
        pump();

        const MD5Padding padding = MD5PaddingFor(size);
        scratch.write(padding.bytes.data(), padding.length);
        scratch.finishWriting();
        pump();
        if (observer_)
            observer_(scratch.path());

        // The last one or two blocks, which hold the padding, step the bar
        // past this maximum.
        window_.setProgressMax(static_cast<std::int64_t>(size / BlockSize));
        MD5Init();
        scratch.openForReading();
        while (const std::size_t n = scratch.read(buffer.get(), PieceSize)) {
            // The scratch file's length is a multiple of 64 by construction.
            for (std::size_t offset = 0; offset < n; offset += BlockSize) {
                MD5Transform(buffer.get() + offset);
                pump();
                window_.stepProgress();
            }
        }
        scratch.finishReading();

        std::uint32_t A = 0, B = 0, C = 0, D = 0;
        MD5Digest(A, B, C, D);
        window_.setProgressPosition(0);
        window_.setKeyText(DigestText(A, B, C, D));
        scratch.remove();
    }

private:
    void pump()
    {
        window_.processMessages();
        if (window_.closeRequested())
            throw RunClosed{};
    }

    WindowOps& window_;
    const ScratchObserver& observer_;
};

void enableControls(WindowOps& window)
{
    window.setEnabled(Control::AlgBox, true);
    window.setEnabled(Control::MD5Button, true);
    window.setEnabled(Control::FileEdit, true);
    window.setEnabled(Control::OpnBtn, true);
}

void leaveBusy(WindowOps& window)
{
    window.setCursor(CursorShape::Default);
    window.setTag(0);
}

} // namespace

void MD5FileRun(WindowOps& window)
{
    MD5FileRun(window, ScratchObserver{});
}

void MD5FileRun(WindowOps& window, const ScratchObserver& observer)
{
    const QString path = window.fileText();
    if (!FileExists(path)) {
        window.showMessage(QStringLiteral("Файл не существует"));
        enableControls(window);
        window.setFileText(QString());
        return;
    }

    window.setCursor(CursorShape::HourGlass);
    window.setTag(1);
    window.setEnabled(Control::FileEdit, false);
    window.setEnabled(Control::OpnBtn, false);
    window.setEnabled(Control::AlgBox, false);
    window.setEnabled(Control::MD5Button, false);

    try {
        Md5Run(window, observer).digestThroughScratchFile(path);
    } catch (const IoError& e) {
        // The scratch file is already gone. The report comes first, as after a
        // failed RC4 run; the path stays in FileEdit so that the user can see
        // which file failed and try again.
        window.showMessage(e.message());
        window.setProgressPosition(0);
        leaveBusy(window);
        enableControls(window);
        return;
    } catch (const RunClosed&) {
        // The window is going away: nothing to show, nothing left behind.
        leaveBusy(window);
        enableControls(window);
        return;
    }

    window.runDone(RunOutcome::Digested, path);
    leaveBusy(window);
    enableControls(window);
    window.setFileText(QString());
}
