#include "Rc4Run.h"

#include "BusyState.h"
#include "ChosenFile.h"
#include "EncryptedFile.h"
#include "FileExists.h"
#include "IoError.h"
#include "KeyCheck.h"
#include "KeyText.h"
#include "KeyedCipher.h"
#include "KilledRunsShown.h"
#include "SafeRewrite.h"
#include "SecretBytes.h"
#include "WindowPath.h"
#include "rc4.h"

#include <algorithm>
#include <optional>

namespace {

// Where the file's bytes land in the run's buffer: on a cache line, where the
// kernel copies into fastest (at an odd offset the read takes longer on AMD
// Zen), with room in front for the header a plain file gets.
constexpr std::int64_t kFileAt = 64;
static_assert(kFileAt >= kHeaderLength && kFileAt % 64 == 0);

void StartCipher(WindowOps& window, std::optional<KeyedCipher>& cipher, const SecretBytes& keyBytes)
{
    // Keyed before the window is locked rather than between the two steps:
    // the window cannot tell, and the busy state is entered in one piece.
    cipher.emplace(keyBytes);
    EnterBusy(window, kRC4RunControls);
}

// A piece takes a few microseconds, far less than the pump's own interval, so
// the window looks as it would with a pump and a step per byte; those per-byte
// calls would cost more than the cipher itself (a digest block, by contrast,
// costs more than its call: the MD5 run pumps per block).
void CryptInPlace(WindowOps& window, std::uint8_t* bytes, std::int64_t count)
{
    for (std::int64_t done = 0; done < count;) {
        const std::int64_t piece = std::min(kCipherPiece, count - done);
        RC4CryptBytes(bytes + done, piece);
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
    LeaveBusy(window, kRC4HandBack);
}

// The rewrite, and what is said when the file is done but its folder could not
// be synced: the run has done its work, and a second try would undo it, so
// the run completes; the message says what may still be lost.
void Rewrite(WindowOps& window, ChosenFile& file, const std::uint8_t* data, std::int64_t size,
             JournalSide side, Backup backup = Backup::None)
{
    try {
        SafeRewrite(file, data, static_cast<std::size_t>(size), side, backup);
    } catch (const RewriteNotOnDisk& error) {
        window.showMessage(error.message());
    }
}

void Run(WindowOps& window)
{
    ShowKilledRunsFinished(window);
    std::fill(std::begin(KeyCheck), std::end(KeyCheck), std::uint8_t{0});

    const ChosenPath chosen = ResolveChosenPath(window);
    if (!chosen.refusal.isEmpty()) {
        window.showMessage(chosen.refusal);
        return;
    }
    const QString& path = chosen.shown;
    if (!FileExists(chosen.native, path)) {
        window.showMessage(QStringLiteral("Файл не существует"));
        return;
    }
    // Before anything is read: the key decides nothing about the file.
    if (const QString refusal = KeyTextRefusal(window.keyText()); !refusal.isEmpty()) {
        window.showMessage(refusal);
        return;
    }

    ChosenFile file(chosen.native, path, ChosenFile::Access::ReadWrite);
    const std::int64_t size = file.size();
    // The file is read before its size is judged, since the marker decides
    // which limit applies; nothing above the larger limit is read. One buffer
    // serves the whole run, and wipes what it held when the run ends: the
    // file lands at kFileAt, so that a plain file needs only its header
    // written in front of it.
    SecretBytes buffer;
    std::uint8_t* data = nullptr;
    if (SizeAccepted(size, true)) {
        buffer.resize(static_cast<std::size_t>(kFileAt + size));
        data = buffer.data() + kFileAt;
        file.readAll(data);
    }
    const bool marked = data && HasMarker(data, size);
    if (!SizeAccepted(size, marked)) {
        // Not held open, nor locked, while the message waits for the user.
        file.closeQuietly();
        window.showMessage(QStringLiteral("Файл пуст или превышено ограничение 512 kb"));
        return;
    }

    window.showProgress();
    window.setProgressPosition(0);
    window.setProgressMax(size);

    const SecretBytes keyBytes = KeyTextBytes(window.keyText());
    FillKeyCheck(keyBytes);
    std::optional<KeyedCipher> cipher;

    // From here the file stays open and locked until its new content has
    // replaced it, so that programs that take locks leave it alone meanwhile;
    // the rewrite checks that nothing else changed it.
    if (marked) {
        if (size < kHeaderLength || !KeyCheckMatches(data)) {
            file.closeQuietly();
            window.showMessage(QStringLiteral("Неверный ключ"));
            return;
        }
        StartCipher(window, cipher, keyBytes);
        CryptInPlace(window, data + kHeaderLength, size - kHeaderLength);
        cipher.reset();
        // The journal of a rewrite in place keeps the ciphertext, never the
        // plain text.
        Rewrite(window, file, data + kHeaderLength, size - kHeaderLength, JournalSide::OldContent);
    } else {
        std::uint8_t* const header = data - kHeaderLength;
        WriteHeader(header);
        StartCipher(window, cipher, keyBytes);
        // Asked for before the cipher runs: the box may change meanwhile.
        const Backup backup = window.backupChecked() ? Backup::Wanted : Backup::None;
        CryptInPlace(window, data, size);
        cipher.reset();
        // The backup is the file as it still is on disk, put at its name by
        // the rewrite just before the file's new content.
        Rewrite(window, file, header, kHeaderLength + size, JournalSide::NewContent, backup);
    }
    file.closeQuietly();
    window.runDone(marked ? RunOutcome::Decrypted : RunOutcome::Encrypted, path);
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
