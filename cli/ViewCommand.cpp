#include "ViewCommand.h"

#include "ChosenFile.h"
#include "ChosenPath.h"
#include "FileExists.h"
#include "IoError.h"
#include "KeyEntry.h"
#include "KeyText.h"
#include "LineNames.h"
#include "Rc4Content.h"
#include "StopSignals.h"
#include "TerminalOutput.h"

#include <unistd.h>

namespace {

QByteArray ShownName(const NamedFile& file)
{
    return file.bytes.isEmpty() ? NameBytes(file.text) : file.bytes;
}

void Refuse(const QByteArray& name, QString text)
{
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    Complain(NameOnLine(name) + ": " + text.toUtf8());
}

// The plain text of one file, or why there is none (said already).
bool Decrypted(const NamedFile& named, const QByteArray& keyBytes, QByteArray& plain)
{
    const QByteArray name = ShownName(named);
    const ChosenPath chosen = ResolveChosenPath(named.text, named.bytes);
    if (!chosen.refusal.isEmpty()) {
        Refuse(name, chosen.refusal);
        return false;
    }
    if (!FileExists(chosen.native)) {
        Refuse(name, QStringLiteral("Файл не существует"));
        return false;
    }
    try {
        // Read-only: a file that is only shown is neither locked nor needs
        // to be writable.
        ChosenFile file(chosen.native, chosen.shown, ChosenFile::Access::Read);
        const QString refusal = ReadEncrypted(file, keyBytes, plain);
        if (!refusal.isEmpty()) {
            Refuse(name, refusal);
            return false;
        }
    } catch (const IoError& error) {
        Refuse(name, error.message());
        return false;
    }
    return true;
}

} // namespace

int RunView(const QList<NamedFile>& files)
{
    CatchStopSignals();
    const std::optional<QString> key = ReadKey(false);
    if (StopSignal() != 0)
        EndByStopSignal();
    if (!key)
        return 1;
    if (const QString refusal = KeyTextRefusal(*key); !refusal.isEmpty()) {
        Complain(refusal);
        return 1;
    }
    const QByteArray keyBytes = KeyTextBytes(*key);

    bool allShown = true;
    for (const NamedFile& file : files) {
        if (StopSignal() != 0)
            break;
        QByteArray plain;
        if (!Decrypted(file, keyBytes, plain)) {
            allShown = false;
            continue;
        }
        // Written at once, so that the text lies in no buffer longer than it
        // must; the caller says why, should standard output have failed.
        Emit(plain);
        FlushOutput();
        plain.fill('\0');
        if (OutputFailed())
            return 1;
    }
    if (StopSignal() != 0)
        EndByStopSignal();
    return allShown ? 0 : 1;
}
