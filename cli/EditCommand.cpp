#include "EditCommand.h"

#include "ChosenFile.h"
#include "ChosenPath.h"
#include "EditorProcess.h"
#include "EncryptedFile.h"
#include "FileExists.h"
#include "FreshFile.h"
#include "IoError.h"
#include "KeyEntry.h"
#include "KeyText.h"
#include "Md5sumList.h"
#include "MemoryFolder.h"
#include "MessageLanguage.h"
#include "Rc4Content.h"
#include "Refusal.h"
#include "SafeRewrite.h"
#include "SecretBytes.h"
#include "StopSignals.h"
#include "SwapDevices.h"
#include "TerminalOutput.h"

#include <cstdint>
#include <memory>

#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int kDone = 0;
constexpr int kNotDone = 1;

class Edit {
public:
    Edit(const NamedFile& named, bool makeNew) : named_(named), makeNew_(makeNew), name_(ShownName(named)) {}
    Edit(const Edit&) = delete;
    Edit& operator=(const Edit&) = delete;

    int run()
    {
        const ChosenPath chosen = ResolveChosenPath(named_.text, named_.bytes);
        if (!chosen.refusal.isEmpty())
            return refuse(chosen.refusal);
        native_ = chosen.native;
        shown_ = chosen.shown;
        struct stat there {};
        if (makeNew_ && ::lstat(native_.constData(), &there) == 0)
            return refuse(Translated("EditCommand",
                                     "the file exists already; to change it: ombrel --edit without --new"));
        try {
            if (!makeNew_ && !FileExists(native_, shown_))
                return refuse(NoFileRefusal(native_).meant);
        } catch (const IoError& error) {
            return refuse(error.message());
        }
        if (::isatty(STDIN_FILENO) == 0)
            return refuse(Translated("EditCommand",
                                     "the key for --edit is typed on the terminal only: the editor "
                                     "works on it"));

        // Said before the key is asked for, while the user may still choose
        // not to go on.
        if (const QStringList swaps = UnencryptedSwap(); !swaps.isEmpty())
            Complain(
                Translated("EditCommand",
                           "the swap is not encrypted (%1): the text, held in memory, may be written to it")
                    .arg(swaps.join(QStringLiteral(", "))));
        CatchStopSignals();
        std::optional<QString> key = ReadKey(makeNew_);
        if (StopSignal() != 0)
            EndByStopSignal();
        if (!key)
            return kNotDone;
        const QString refusal = KeyTextRefusal(*key);
        keyBytes_ = KeyTextBytes(*key);
        WipeText(*key);
        if (!refusal.isEmpty())
            return refuse(refusal);

        try {
            return edit();
        } catch (const IoError& error) {
            return refuse(error.message());
        }
    }

private:
    int refuse(QString text) const
    {
        text.replace(QLatin1Char('\n'), QLatin1Char(' '));
        Complain(CheckedName(name_) + ": " + text.toUtf8());
        return kNotDone;
    }

    // From the key on: throws IoError for what fails before the editor.
    int edit()
    {
        // Held open and locked from now until the file is replaced, so that
        // programs that take locks leave it alone while it is edited; the
        // rewrite checks that nothing else changed it meanwhile.
        std::unique_ptr<ChosenFile> file;
        SecretBytes before;
        if (!makeNew_) {
            file = std::make_unique<ChosenFile>(native_, shown_, ChosenFile::Access::ReadWrite);
            const QString refusal = ReadEncrypted(*file, keyBytes_, before);
            if (refusal == NotEncrypted())
                return refuse(Translated("EditCommand", "%1; encrypt it first: ombrel --rc4").arg(refusal));
            if (!refusal.isEmpty())
                return refuse(refusal);
        }

        MemoryFolder folder;
        // Under the file's own name, so that the editor knows its kind.
        const QByteArray textName = native_.mid(native_.lastIndexOf('/') + 1);
        const QByteArray textPath = folder.write(textName, before.chars(), before.size());
        const EditorEnd end = RunEditor(textPath);
        // A termination request while the editor ran: what it leaves is not
        // the user's to keep.
        if (StopSignal() != 0) {
            folder.remove();
            EndByStopSignal();
        }
        if (!end.succeeded)
            return refuse(Translated("EditCommand", "%1; the file is not changed").arg(end.failure));

        // One byte more than may be encrypted tells a text that is too long.
        SecretBytes after(static_cast<std::size_t>(kMaxPlainSize) + 1);
        after.resize(folder.read(textName, after.chars(), after.size()));
        if (!makeNew_ && after == before) {
            Complain(CheckedName(name_) + ": " +
                     Translated("EditCommand", "the text is not changed").toUtf8());
            return kDone;
        }
        if (makeNew_ && after.empty()) {
            Complain(CheckedName(name_) + ": " +
                     Translated("EditCommand", "nothing was saved, no file is made").toUtf8());
            return kDone;
        }
        if (after.size() > static_cast<std::size_t>(kMaxPlainSize))
            return keep(
                folder, textName, textPath,
                Translated("EditCommand", "the text is longer than 512 kb, too long to be encrypted"));

        // From here a stop signal waits for the file to be written whole.
        const SecretBytes encrypted = Encrypted(after, keyBytes_);
        const std::uint8_t* const data = encrypted.data();
        const std::size_t size = encrypted.size();
        try {
            if (makeNew_)
                CreateFresh(native_, data, size, shown_);
            else
                // Ciphertext on both sides: the journal of a rewrite in place
                // may keep the old one.
                SafeRewrite(*file, data, size, JournalSide::OldContent);
        } catch (const RewriteNotOnDisk& error) {
            // Written whole: told, and done.
            refuse(error.message());
        } catch (const IoError& error) {
            return keep(folder, textName, textPath, error.message());
        }
        if (file)
            file->closeQuietly();
        Report(CheckedName(name_) + ": " + Translated("CommandLine", "encrypted").toUtf8());
        folder.remove();
        if (StopSignal() != 0)
            EndByStopSignal();
        return kDone;
    }

    // The edited text could not be saved: it stays, alone in its folder, for
    // the user to take.
    int keep(MemoryFolder& folder, const QByteArray& textName, const QByteArray& textPath, const QString& why)
    {
        folder.keepOnly(textName);
        refuse(Translated("EditCommand", "%1; the file is not changed, the edited text is kept in memory: "
                                         "%2 (move it elsewhere and remove the folder)")
                   .arg(why, QString::fromLocal8Bit(textPath)));
        if (StopSignal() != 0)
            EndByStopSignal();
        return kNotDone;
    }

    const NamedFile& named_;
    const bool makeNew_;
    const QByteArray name_;
    QByteArray native_;
    QString shown_;
    SecretBytes keyBytes_;
};

} // namespace

int RunEdit(const NamedFile& file, bool makeNew)
{
    return Edit(file, makeNew).run();
}
