#include "ViewCommand.h"

#include "ChosenFile.h"
#include "ChosenPath.h"
#include "FileExists.h"
#include "IoError.h"
#include "KeyEntry.h"
#include "KeyText.h"
#include "Md5sumList.h"
#include "Rc4Content.h"
#include "Refusal.h"
#include "StopSignals.h"
#include "TerminalOutput.h"

#include <unistd.h>

namespace {

void Refuse(const QByteArray& name, QString text)
{
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    Complain(CheckedName(name) + ": " + text.toUtf8());
}

// The plain text of one file, or why there is none (said already).
bool Decrypted(const NamedFile& named, const SecretBytes& keyBytes, SecretBytes& plain)
{
    const QByteArray name = ShownName(named);
    const ChosenPath chosen = ResolveChosenPath(named.text, named.bytes);
    if (!chosen.refusal.isEmpty()) {
        Refuse(name, chosen.refusal);
        return false;
    }
    try {
        if (!FileExists(chosen.native, chosen.shown)) {
            Refuse(name, NoFileRefusal(chosen.native).meant);
            return false;
        }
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
    std::optional<QString> key = ReadKey(false);
    if (StopSignal() != 0)
        EndByStopSignal();
    if (!key)
        return 1;
    const QString refusal = KeyTextRefusal(*key);
    const SecretBytes keyBytes = KeyTextBytes(*key);
    WipeText(*key);
    if (!refusal.isEmpty()) {
        Complain(refusal);
        return 1;
    }

    bool allShown = true;
    // One for all files: its mapping serves each in turn.
    SecretBytes plain;
    for (const NamedFile& file : files) {
        if (StopSignal() != 0)
            break;
        if (!Decrypted(file, keyBytes, plain)) {
            allShown = false;
            continue;
        }
        // The caller says why, should standard output have failed.
        EmitSecret(plain.chars(), plain.size());
        plain.clear();
        if (OutputFailed())
            return 1;
    }
    if (StopSignal() != 0)
        EndByStopSignal();
    return allShown ? 0 : 1;
}
