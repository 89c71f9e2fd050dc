#include "Md5Run.h"

#include "BusyState.h"
#include "ChosenFile.h"
#include "ChosenPath.h"
#include "DigestText.h"
#include "FileExists.h"
#include "IoError.h"
#include "Md5Padding.h"
#include "ScratchFile.h"
#include "md5.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace {

// Large enough that the system calls cost nothing beside the digest, small
// enough to stay in the processor's cache between the read and the digest.
constexpr std::size_t kDigestPiece = 256 * 1024;
constexpr std::size_t kMD5Block = 64;

// Thrown from a pump when the window is closing: the run stops at once.
struct RunClosed {};

class MD5Run {
public:
    MD5Run(WindowOps& window, const ScratchObserver& observer) : window_(window), observer_(observer) {}

    // From opening the chosen file to deleting the scratch file; leaves the
    // digest in KeyEdit. The digest is taken over the scratch file read back,
    // not over the chosen file with the padding added in memory: the padded
    // message staged there is what this program's digest is defined over.
    void digestThroughScratchFile(const QByteArray& nativePath, const QString& path)
    {
        ChosenFile chosen(nativePath, path, ChosenFile::Access::Read);
        window_.showProgress();
        window_.setProgressPosition(0);

        const auto buffer = std::make_unique_for_overwrite<std::uint8_t[]>(kDigestPiece);
        ScratchFile scratch;
        scratch.reserve(static_cast<std::uint64_t>(chosen.size()) + sizeof(MD5Padding::bytes));
        pump();

        // The file is staged in pieces, so memory stays the same for any size.
        std::uint64_t size = 0;
        while (const std::size_t n = chosen.read(buffer.get(), kDigestPiece)) {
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
        window_.setProgressMax(static_cast<std::int64_t>(size / kMD5Block));
        MD5Init();
        scratch.openForReading();
        while (const std::size_t n = scratch.read(buffer.get(), kDigestPiece)) {
            // The scratch file's length is a multiple of 64 by construction.
            // A block's transform outweighs a call to the pump, which looks at
            // the window only every few milliseconds, so each block has its pump
            // and its step; a cipher byte does not, and the RC4 run pumps per
            // piece.
            for (std::size_t offset = 0; offset < n; offset += kMD5Block) {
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

} // namespace

void MD5FileRun(WindowOps& window)
{
    MD5FileRun(window, ScratchObserver{});
}

void MD5FileRun(WindowOps& window, const ScratchObserver& observer)
{
    const ChosenPath chosen = ResolveChosenPath(window);
    const QString& path = chosen.shown;
    if (!chosen.refusal.isEmpty() || !FileExists(chosen.native)) {
        window.showMessage(chosen.refusal.isEmpty() ? QStringLiteral("Файл не существует") : chosen.refusal);
        // Never busy: only the Completion.
        LeaveBusy(window, kMD5Completion);
        window.setFileText(QString());
        return;
    }

    EnterBusy(window, kMD5RunControls);
    bool digested = false;
    try {
        MD5Run(window, observer).digestThroughScratchFile(chosen.native, path);
        digested = true;
    } catch (const IoError& e) {
        // The scratch file is already gone. The report comes first, as after a
        // failed RC4 run; the path stays in FileEdit so that the user can see
        // which file failed and try again.
        window.showMessage(e.message());
        window.setProgressPosition(0);
    } catch (const RunClosed&) {
        // The window is going away: nothing to show, nothing left behind.
    }
    if (digested)
        window.runDone(RunOutcome::Digested, path);
    LeaveBusy(window, kMD5HandBack);
    if (digested)
        window.setFileText(QString());
}
