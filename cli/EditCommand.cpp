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
#include "LineNames.h"
#include "MemoryFolder.h"
#include "MessageLanguage.h"
#include "Rc4Content.h"
#include "SafeRewrite.h"
#include "StopSignals.h"
#include "TerminalOutput.h"

#include <cstdint>
#include <memory>

#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int kDone = 0;
constexpr int kNotDone = 1;

// A plain text held in memory, zeroed when it goes.
struct PlainText {
    QByteArray bytes;
    PlainText() = default;
    PlainText(const PlainText&) = delete;
    PlainText& operator=(const PlainText&) = delete;
    ~PlainText() { bytes.fill('\0'); }
};

class Edit {
public:
    Edit(const NamedFile& named, bool makeNew)
        : named_(named), makeNew_(makeNew), name_(named.bytes.isEmpty() ? NameBytes(named.text) : named.bytes)
    {
    }
    ~Edit() { keyBytes_.fill('\0'); }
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
        if (!makeNew_ && !FileExists(native_))
            return refuse(QStringLiteral("Файл не существует"));
        if (::isatty(STDIN_FILENO) == 0)
            return refuse(Translated("EditCommand",
                                     "the key for --edit is typed on the terminal only: the editor "
                                     "works on it"));

        CatchStopSignals();
        const std::optional<QString> key = ReadKey(makeNew_);
        if (StopSignal() != 0)
            EndByStopSignal();
        if (!key)
            return kNotDone;
        if (const QString refusal = KeyTextRefusal(*key); !refusal.isEmpty())
            return refuse(refusal);
        keyBytes_ = KeyTextBytes(*key);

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
        Complain(NameOnLine(name_) + ": " + text.toUtf8());
        return kNotDone;
    }

    // From the key on: throws IoError for what fails before the editor.
    int edit()
    {
        // Held open and locked from now until the file is replaced, so that
        // programs that take locks leave it alone while it is edited; the
        // rewrite checks that nothing else changed it meanwhile.
        std::unique_ptr<ChosenFile> file;
        PlainText before;
        if (!makeNew_) {
            file = std::make_unique<ChosenFile>(native_, shown_, ChosenFile::Access::ReadWrite);
            const QString refusal = ReadEncrypted(*file, keyBytes_, before.bytes);
            if (refusal == NotEncrypted())
                return refuse(Translated("EditCommand", "%1; encrypt it first: ombrel --rc4").arg(refusal));
            if (!refusal.isEmpty())
                return refuse(refusal);
        }

        MemoryFolder folder;
        // Under the file's own name, so that the editor knows its kind.
        const QByteArray textName = native_.mid(native_.lastIndexOf('/') + 1);
        const QByteArray textPath = folder.write(textName, before.bytes);
        const EditorEnd end = RunEditor(textPath);
        // A termination request while the editor ran: what it leaves is not
        // the user's to keep.
        if (StopSignal() != 0) {
            folder.remove();
            EndByStopSignal();
        }
        if (!end.succeeded)
            return refuse(Translated("EditCommand", "%1; the file is not changed").arg(end.failure));

        PlainText after;
        after.bytes = folder.read(textName, kMaxPlainSize);
        if (!makeNew_ && after.bytes == before.bytes) {
            Complain(NameOnLine(name_) + ": " +
                     Translated("EditCommand", "the text is not changed").toUtf8());
            return kDone;
        }
        if (makeNew_ && after.bytes.isEmpty()) {
            Complain(NameOnLine(name_) + ": " +
                     Translated("EditCommand", "nothing was saved, no file is made").toUtf8());
            return kDone;
        }
        if (after.bytes.size() > kMaxPlainSize)
            return keep(
                folder, textName, textPath,
                Translated("EditCommand", "the text is longer than 512 kb, too long to be encrypted"));

        // From here a stop signal waits for the file to be written whole.
        PlainText encrypted;
        encrypted.bytes = Encrypted(after.bytes, keyBytes_);
        const auto* data = reinterpret_cast<const std::uint8_t*>(encrypted.bytes.constData());
        const auto size = static_cast<std::size_t>(encrypted.bytes.size());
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
        Report(NameOnLine(name_) + ": зашифрован");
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
    QByteArray keyBytes_;
};

} // namespace

int RunEdit(const NamedFile& file, bool makeNew)
{
    return Edit(file, makeNew).run();
}
