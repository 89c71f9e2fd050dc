#include "Md5Run.h"

#include "BusyState.h"
#include "ChosenFile.h"
#include "DigestText.h"
#include "FileExists.h"
#include "IoError.h"
#include "KilledRunsShown.h"
#include "Md5Padding.h"
#include "Refusal.h"
#include "ScratchFile.h"
#include "ScratchStaging.h"
#include "WindowPath.h"
#include "md5.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

// Large enough that the system calls cost nothing beside the digest, small
// enough to stay in the processor's cache between the read and the digest.
constexpr std::size_t kDigestPiece = 256 * 1024;
constexpr std::size_t kMD5Block = 64;
static_assert(kDigestPiece % kMD5Block == 0);

// Files larger than this are staged by a thread of its own (ScratchStaging).
constexpr std::int64_t kOwnThreadAbove = 4 * std::int64_t(kDigestPiece);

// Thrown from a pump when the window is closing: the run stops at once.
struct RunClosed {};

class MD5Run {
public:
    MD5Run(WindowOps& window, const ScratchObserver& observer) : window_(window), observer_(observer) {}

    // From opening the chosen file to deleting the scratch file; leaves the
    // digest in KeyEdit. The padded message is staged in the scratch file
    // piece by piece, and each piece is digested once it is staged, from the
    // very bytes the scratch file received: the digest is the chosen file's
    // own, and nothing done to the scratch file while it waits on disk could
    // change it. So the bar moves from the first piece.
    void digestThroughScratchFile(const QByteArray& nativePath, const QString& path)
    {
        ChosenFile chosen(nativePath, path, ChosenFile::Access::Read);
        window_.showProgress();
        window_.setProgressPosition(0);

        // The size is only what the file had when opened: it is read to its
        // end, and the length field counts the bytes read.
        const auto expected = static_cast<std::uint64_t>(chosen.size());
        const std::uint64_t staged = expected + MD5PaddingFor(expected).length;
        RemoveLeftScratchDirectories(ScratchLocation(), &chosen.status());
        ScratchFile scratch(staged);
        const bool ownThread = chosen.size() > kOwnThreadAbove;
        ScratchStaging::Staged seen;
        if (observer_)
            seen = [&] { observer_(scratch.path()); };
        ScratchStaging staging(chosen, scratch, kDigestPiece, ownThread, staged, seen);
        pump();

        std::int64_t max = chosen.size() / std::int64_t(kMD5Block);
        window_.setProgressMax(max);
        MD5Init();
        staging.start();
        const ScratchStaging::Waiting waiting = [this] {
            window_.processMessagesWhileWaiting();
            if (window_.closeRequested())
                throw RunClosed{};
        };
        // The message's last bytes that fill no block, then the padding.
        std::array<std::uint8_t, 2 * kMD5Block> last{};
        std::size_t tail = 0;
        std::uint64_t size = 0;
        for (;;) {
            const ScratchStaging::Piece piece = staging.next(waiting);
            if (piece.padding) {
                std::memcpy(last.data() + tail, piece.bytes, piece.length);
                tail += piece.length;
                break;
            }
            size += piece.length;
            // A block's transform outweighs a call to the pump, which looks at
            // the window only every few milliseconds, so each block has its
            // pump and its step; a cipher byte does not, and the RC4 run pumps
            // per piece.
            const std::size_t whole = piece.length - piece.length % kMD5Block;
            for (std::size_t offset = 0; offset < whole; offset += kMD5Block) {
                MD5Transform(piece.bytes + offset);
                pump();
                window_.stepProgress();
            }
            tail = piece.length - whole;
            std::memcpy(last.data(), piece.bytes + whole, tail);
        }

        // A file that grew or shrank while it was read: the bar's maximum is
        // its whole blocks as read.
        if (std::int64_t(size / kMD5Block) != max) {
            max = std::int64_t(size / kMD5Block);
            window_.setProgressMax(max);
        }
        // Gone before the digest shows: a failed removal is reported with no
        // digest beside it.
        staging.finish(waiting);

        // The last one or two blocks, which hold the padding, step the bar
        // past its maximum.
        for (std::size_t offset = 0; offset < tail; offset += kMD5Block) {
            MD5Transform(last.data() + offset);
            pump();
            window_.stepProgress();
        }

        std::uint32_t A = 0, B = 0, C = 0, D = 0;
        MD5Digest(A, B, C, D);
        window_.setProgressPosition(0);
        window_.setKeyText(DigestText(A, B, C, D));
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

// Whether the chosen path names no file to digest; if so, the window has been
// told why. A name the system cannot look at is said as the failed call, not
// as a missing file.
bool Refused(WindowOps& window, const ChosenPath& chosen)
{
    if (!chosen.refusal.isEmpty()) {
        window.showMessage(chosen.refusal);
        return true;
    }
    try {
        if (FileExists(chosen.native, chosen.shown))
            return false;
    } catch (const IoError& error) {
        window.showMessage(error.message());
        return true;
    }
    const Refusal noFile = NoFileRefusal(chosen.native);
    window.refuse(noFile.design, noFile.meant);
    return true;
}

} // namespace

void MD5FileRun(WindowOps& window)
{
    MD5FileRun(window, ScratchObserver{});
}

void MD5FileRun(WindowOps& window, const ScratchObserver& observer)
{
    ShowKilledRunsFinished(window);
    // An error and a digest never stand together, and the previous file's
    // digest beside a new path would mislead: the field is empty from the
    // start until this run's digest is shown.
    if (!window.keyText().isEmpty())
        window.setKeyText(QString());
    const ChosenPath chosen = ResolveChosenPath(window);
    const QString& path = chosen.shown;
    if (Refused(window, chosen)) {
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
