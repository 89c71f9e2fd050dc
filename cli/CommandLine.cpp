#include "CommandLine.h"

#include "ChosenPath.h"
#include "DigestQueue.h"
#include "EditCommand.h"
#include "EncryptedFile.h"
#include "FileExists.h"
#include "KeyEntry.h"
#include "KilledRuns.h"
#include "Md5sumOptions.h"
#include "Md5sumRun.h"
#include "MessageLanguage.h"
#include "Rc4Run.h"
#include "StopSignals.h"
#include "TerminalOutput.h"
#include "TerminalWindow.h"
#include "ViewCommand.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QList>
#include <QStringList>

#include <cerrno>
#include <clocale>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <optional>
#include <unistd.h>

namespace {

constexpr int kAllDone = 0;
constexpr int kNotAllDone = 1;
constexpr int kUsageError = 2;
// md5sum's status for a wrong command line, which a command line in its
// modes keeps.
constexpr int kMd5sumUsageError = 1;

// The command line's own words, in one place, in the user's language.
namespace text {
QString Description()
{
    return Translated("CommandLine",
                      "Ombrel: RC4 file encryption and MD5 digests.\n"
                      "With no arguments it opens the window; with a file name, the window with that file.");
}
QString SeeHelp()
{
    return Translated("CommandLine", "Try 'ombrel --help' for more information.");
}
QString Rc4WithMd5()
{
    return Translated("CommandLine", "--rc4 does not go with --md5 or --check");
}
QString NoBackupWithoutRc4()
{
    return Translated("CommandLine", "--no-backup works only with --rc4");
}
QString OnlyWithMd5(const QString& option)
{
    return Translated("CommandLine", "%1 works only with --md5 and --check").arg(option);
}
QString WindowTakesOneFile()
{
    return Translated("CommandLine", "the window opens with one file; for several, give --md5 or --rc4");
}
QString NoFiles()
{
    return Translated("CommandLine", "no files given");
}
QString NewWithoutEdit()
{
    return Translated("CommandLine", "--new works only with --edit");
}
QString ViewOrEditAlone()
{
    return Translated("CommandLine", "--view and --edit go with no other action");
}
QString EditTakesOneFile()
{
    return Translated("CommandLine", "--edit changes one file");
}
QString BadJobs(const QString& value)
{
    return Translated("CommandLine", "invalid number of jobs: '%1' (from 1 to %2)")
        .arg(value)
        .arg(kMostJobsAsked);
}
QString Encrypted()
{
    return Translated("CommandLine", "encrypted");
}
QString Decrypted()
{
    return Translated("CommandLine", "decrypted");
}
// "label: count" reads right for any count, in either language.
QString Rc4Summary(int encrypted, int decrypted, int notDone)
{
    return Translated("CommandLine", "encrypted: %1, decrypted: %2, not done: %3")
        .arg(encrypted)
        .arg(decrypted)
        .arg(notDone);
}
} // namespace text

// The version and the licence, in the lines GNU tools print them in.
constexpr char kVersionText[] =
    "ombrel " OMBREL_VERSION "\n"
    "Copyright (C) 2026 The Ombrel developers.\n"
    "License GPLv3+: GNU GPL version 3 or later <https://gnu.org/licenses/gpl.html>.\n"
    "This is free software: you are free to change and redistribute it.\n"
    "There is NO WARRANTY, to the extent permitted by law.";

// The options. Their descriptions, which only --help shows, are given by
// describe(), so that no other run reads the translation for them.
struct Options {
    QCommandLineOption md5{QStringLiteral("md5")};
    QCommandLineOption check{{QStringLiteral("c"), QStringLiteral("check")}};
    QCommandLineOption binary{{QStringLiteral("b"), QStringLiteral("binary")}};
    QCommandLineOption textMode{{QStringLiteral("t"), QStringLiteral("text")}};
    QCommandLineOption tag{QStringLiteral("tag")};
    QCommandLineOption zero{{QStringLiteral("z"), QStringLiteral("zero")}};
    QCommandLineOption quiet{QStringLiteral("quiet")};
    QCommandLineOption status{QStringLiteral("status")};
    QCommandLineOption warn{{QStringLiteral("w"), QStringLiteral("warn")}};
    QCommandLineOption strict{QStringLiteral("strict")};
    QCommandLineOption ignoreMissing{QStringLiteral("ignore-missing")};
    QCommandLineOption jobs{{QStringLiteral("j"), QStringLiteral("jobs")}, QString(), QStringLiteral("N")};
    QCommandLineOption rc4{QStringLiteral("rc4")};
    QCommandLineOption noBackup{QStringLiteral("no-backup")};
    QCommandLineOption view{QStringLiteral("view")};
    QCommandLineOption edit{QStringLiteral("edit")};
    QCommandLineOption makeNew{QStringLiteral("new")};

    void describe()
    {
        md5.setDescription(Translated(
            "CommandLine",
            "Print the MD5 digest of each file in md5sum's format (no file or '-': standard input)."));
        check.setDescription(Translated("CommandLine", "Check the digests in md5sum lists (no list or '-': a "
                                                       "list from standard input), as md5sum -c does."));
        binary.setDescription(
            Translated("CommandLine", "With --md5: lines in binary mode (' *' before the name)."));
        textMode.setDescription(Translated("CommandLine", "With --md5: lines in text mode (the default)."));
        tag.setDescription(
            Translated("CommandLine", "With --md5: lines in the BSD form, 'MD5 (NAME) = DIGEST'."));
        zero.setDescription(Translated(
            "CommandLine",
            "With --md5: lines end with a NUL byte, names unescaped; with --check: lists of that form."));
        quiet.setDescription(Translated("CommandLine", "With --check: do not print OK."));
        status.setDescription(
            Translated("CommandLine", "With --check: print nothing; the exit status tells."));
        warn.setDescription(
            Translated("CommandLine", "With --check: warn about each line not in md5sum's format."));
        strict.setDescription(
            Translated("CommandLine", "With --check: a line not in md5sum's format is an error."));
        ignoreMissing.setDescription(Translated("CommandLine", "With --check: skip files that are missing."));
        jobs.setDescription(Translated("CommandLine",
                                       "With --md5: hash up to N files at once (by default as many as there "
                                       "are processors, at most 8; 1: one at a time)."));
        rc4.setDescription(Translated(
            "CommandLine", "Encrypt each file without the #$# marker and decrypt each file with it, as the "
                           "RC4 button does. The key is typed on the terminal without echo (twice if there "
                           "is something to encrypt) or read from the first line of standard input."));
        noBackup.setDescription(
            Translated("CommandLine", "With --rc4: keep no backup copy (.bak) before encrypting."));
        view.setDescription(Translated("CommandLine", "Write the decrypted content of encrypted files to "
                                                      "standard output, changing nothing on disk. The key is "
                                                      "read as for --rc4."));
        edit.setDescription(Translated(
            "CommandLine", "Change an encrypted file in an editor ($VISUAL, $EDITOR, sensible-editor, "
                           "vi), its plain text kept in memory only (tmpfs). The key is typed on the "
                           "terminal."));
        makeNew.setDescription(
            Translated("CommandLine", "With --edit: make a new encrypted file (the key is typed twice)."));
    }

    // md5sum's options, which mean nothing without --md5 or --check.
    QList<const QCommandLineOption*> md5sumOnly() const
    {
        return {&binary, &textMode, &tag, &zero, &quiet, &status, &warn, &strict, &ignoreMissing, &jobs};
    }
};

// The options into parser; with texts, all that --help shows besides.
void Describe(QCommandLineParser& parser, Options& options, bool texts)
{
    if (texts) {
        options.describe();
        parser.setApplicationDescription(text::Description());
    }
    parser.addOptions({options.md5, options.check, options.binary, options.textMode, options.tag,
                       options.zero, options.quiet, options.status, options.warn, options.strict,
                       options.ignoreMissing, options.jobs, options.rc4, options.noBackup, options.view,
                       options.edit, options.makeNew});
    parser.addHelpOption();
    parser.addVersionOption();
    if (texts)
        parser.addPositionalArgument(Translated("CommandLine", "files"),
                                     Translated("CommandLine", "Files; with --check: digest lists."),
                                     Translated("CommandLine", "[FILE...]"));
}

QStringList Decoded(int argc, char** argv)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    return arguments;
}

int UsageError(const QString& text, int status = kUsageError)
{
    Complain(text);
    Complain(text::SeeHelp());
    return status;
}

// Whether an argument that is an option takes the next argument as its value:
// -j and --jobs do, alone or ending a group of short options ("-bj 4").
bool TakesNextArgument(const QByteArray& argument)
{
    if (argument == "--jobs")
        return true;
    return argument.size() >= 2 && argument[0] == '-' && argument[1] != '-' && argument.endsWith('j') &&
           argument.indexOf('j') == argument.size() - 1;
}

// The names the parser took as files, with the bytes of the arguments that
// held them: the parser's text gives no name that is not UTF-8 back. An
// argument names a file as the parser takes it: it is no option ("-" alone is
// a name) nor an option's value, or it comes after "--". Where the two do not
// line up, a name is known by its text alone.
QList<NamedFile> Named(const QStringList& positional, const QList<QByteArray>& given)
{
    QList<QByteArray> bytes;
    bool optionsEnded = false;
    bool value = false;
    for (const QByteArray& argument : given) {
        if (value) {
            value = false;
            continue;
        }
        if (!optionsEnded && argument == "--")
            optionsEnded = true;
        else if (optionsEnded || !argument.startsWith('-') || argument == "-")
            bytes << argument;
        else
            value = TakesNextArgument(argument);
    }
    QList<NamedFile> named;
    for (qsizetype at = 0; at < positional.size(); ++at) {
        const bool known =
            bytes.size() == positional.size() && QFile::decodeName(bytes.at(at)) == positional.at(at);
        named.append({positional.at(at), known ? bytes.at(at) : QByteArray()});
    }
    return named;
}

QList<QByteArray> Arguments(int argc, char** argv)
{
    QList<QByteArray> given;
    for (int i = 1; i < argc; ++i)
        given << QByteArray(argv[i]);
    return given;
}

// Whether the command line asks for one of md5sum's modes, read from the
// arguments themselves, so that a wrong one is known as such too.
bool AsksForMd5sum(const QList<QByteArray>& given)
{
    bool value = false;
    for (const QByteArray& argument : given) {
        if (value) {
            value = false;
            continue;
        }
        if (argument == "--")
            return false;
        if (argument == "--md5" || argument == "--check")
            return true;
        if (argument.startsWith('-') && !argument.startsWith("--")) {
            for (char c : argument.mid(1)) {
                if (c == 'c')
                    return true;
                if (c == 'j')
                    break;
            }
            value = TakesNextArgument(argument);
        }
    }
    return false;
}

// How messages and output name the file: by its bytes, as md5sum does.
QByteArray ShownName(const NamedFile& file)
{
    return file.bytes.isEmpty() ? NameBytes(file.text) : file.bytes;
}

bool StartsWithMarker(const QByteArray& path)
{
    QFile file;
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0 || !file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        if (fd >= 0)
            ::close(fd);
        return false;
    }
    const QByteArray start = file.read(kMarkerLength);
    return HasMarker(reinterpret_cast<const std::uint8_t*>(start.constData()), start.size());
}

bool ProgressWanted()
{
    return ::isatty(STDERR_FILENO) != 0;
}

// Runs fn on each file in turn until a stop signal comes or the output fails,
// and hands each file's outcome (none where the run did not end) with its
// shown name to done. The file in hand is always finished.
void RunEach(TerminalWindow& window, const QList<NamedFile>& files, void (*fn)(WindowOps&),
             const std::function<void(std::optional<RunOutcome>, const QByteArray&)>& done)
{
    for (const NamedFile& file : files) {
        if (StopSignal() != 0 || OutputFailed())
            break;
        const QByteArray name = ShownName(file);
        window.beginFile(file.text, name, file.bytes);
        window.run(fn);
        done(window.outcome(), name);
    }
}

// The exit status once the summary is out; a stop signal that came meanwhile
// ends the program as the signal would, after what it has written.
int Ended(bool allDone)
{
    if (StopSignal() != 0) {
        FlushOutput();
        EndByStopSignal();
    }
    return allDone ? kAllDone : kNotAllDone;
}

// Asking twice guards against a typing error that would lock a file away:
// needed unless every file is there and already encrypted. Only a terminal
// is asked; a key from a pipe is read once, and then nothing has been opened.
bool KeyNeedsConfirming(const QList<NamedFile>& files)
{
    if (::isatty(STDIN_FILENO) == 0)
        return false;
    for (const NamedFile& file : files) {
        const ChosenPath chosen = ResolveChosenPath(file.text, file.bytes);
        if (!FileSeen(chosen.native) || !StartsWithMarker(chosen.native))
            return true;
    }
    return false;
}

// Before any file is looked at: a file a killed run left half rewritten is
// made whole first.
void TellKilledRunsFinished()
{
    for (const QString& told : FinishKilledRuns())
        Complain(QString(told).replace(QLatin1Char('\n'), QLatin1Char(' ')));
}

int RunRc4(const QList<NamedFile>& files, bool backup)
{
    TellKilledRunsFinished();
    CatchStopSignals();
    // The key is read whatever the files are like now: one that appears later
    // is then encrypted under it, never under no key at all. An empty key is
    // refused here, before any file is opened.
    std::optional<QString> key = ReadKey(KeyNeedsConfirming(files));
    if (StopSignal() != 0)
        EndByStopSignal();
    if (!key)
        return kNotAllDone;

    // The window holds the key's one text, and wipes it when it goes.
    TerminalWindow window(std::move(*key), backup, ProgressWanted());
    int encrypted = 0;
    int decrypted = 0;
    int notDone = 0;
    // Done, but with a warning (its folder not synced): not all is well.
    bool warned = false;
    RunEach(window, files, &RC4FileRun, [&](std::optional<RunOutcome> outcome, const QByteArray& name) {
        warned = warned || (outcome && window.messageShown());
        if (outcome == RunOutcome::Encrypted) {
            ++encrypted;
            Report(CheckedName(name) + ": " + text::Encrypted().toUtf8());
            FlushOutput();
        } else if (outcome == RunOutcome::Decrypted) {
            ++decrypted;
            Report(CheckedName(name) + ": " + text::Decrypted().toUtf8());
            FlushOutput();
        } else {
            ++notDone;
        }
    });
    // Each line is out as soon as its file is done; files never reached
    // count as not done.
    notDone = int(files.size()) - encrypted - decrypted;
    Complain(text::Rc4Summary(encrypted, decrypted, notDone));
    return Ended(notDone == 0 && !warned);
}

// The parser's own texts, its errors and --help, are Qt's, translated only
// through an application object; making one costs a tool's start-up a good
// part of its time, so only these make one, and parse again with Qt's
// translation in place.
int ParserSpeaks(int argc, char** argv, int usageStatus)
{
    QCoreApplication app(argc, argv);
    InstallQtMessages();
    QCommandLineParser parser;
    Options options;
    Describe(parser, options, true);
    if (!parser.parse(QCoreApplication::arguments()))
        return UsageError(parser.errorText(), usageStatus);
    Emit(parser.helpText().toUtf8());
    return kAllDone;
}

bool AsksForHelp(const QCommandLineParser& parser)
{
    return parser.isSet(QStringLiteral("help")) || parser.isSet(QStringLiteral("help-all"));
}

int Terminal(int argc, char** argv)
{
    const QList<QByteArray> given = Arguments(argc, argv);
    const int usageStatus = AsksForMd5sum(given) ? kMd5sumUsageError : kUsageError;

    // As an application object would: the system's own texts (the reasons
    // of failures) and what counts as printable in a name follow the locale.
    std::setlocale(LC_ALL, "");
    QCoreApplication::setApplicationName(QStringLiteral("ombrel"));
    QCoreApplication::setApplicationVersion(QStringLiteral(OMBREL_VERSION));

    QCommandLineParser parser;
    Options options;
    Describe(parser, options, false);
    if (!parser.parse(Decoded(argc, argv)) || AsksForHelp(parser))
        return ParserSpeaks(argc, argv, usageStatus);
    if (parser.isSet(QStringLiteral("version"))) {
        Report(kVersionText);
        return kAllDone;
    }

    const bool rc4 = parser.isSet(options.rc4);
    const bool md5 = parser.isSet(options.md5) || parser.isSet(options.check);
    const bool view = parser.isSet(options.view);
    const bool edit = parser.isSet(options.edit);
    const QList<NamedFile> files = Named(parser.positionalArguments(), given);
    if (rc4 && md5)
        return UsageError(text::Rc4WithMd5(), usageStatus);
    if (parser.isSet(options.makeNew) && !edit)
        return UsageError(text::NewWithoutEdit(), usageStatus);
    if ((view || edit) && (rc4 || md5 || (view && edit)))
        return UsageError(text::ViewOrEditAlone(), usageStatus);
    if (parser.isSet(options.noBackup) && !rc4)
        return UsageError(text::NoBackupWithoutRc4(), usageStatus);
    if (md5) {
        // md5sum's own reading of its options, the one the program's front
        // runs md5sum's modes by.
        const Md5sumCommandLine md5sum = ReadMd5sumCommandLine(argc, argv, DigestQueue::DefaultJobs());
        if (md5sum.kind == Md5sumCommandLine::Kind::BadJobs)
            return UsageError(text::BadJobs(QString::fromLocal8Bit(md5sum.jobsValue.c_str())), usageStatus);
        if (md5sum.kind != Md5sumCommandLine::Kind::Run) {
            // In the locale's own bytes, as md5sum says it.
            Complain(QByteArray::fromStdString(md5sum.refusal));
            Complain(text::SeeHelp());
            return usageStatus;
        }
        // A digest of a file a killed run left half rewritten would be of
        // neither its old content nor its new one.
        TellKilledRunsFinished();
        return RunMd5sum(md5sum.names, md5sum.options);
    }
    for (const QCommandLineOption* option : options.md5sumOnly())
        if (parser.isSet(*option))
            return UsageError(text::OnlyWithMd5(QStringLiteral("--") + option->names().constLast()),
                              usageStatus);
    if (edit && files.size() != 1)
        return UsageError(text::EditTakesOneFile(), usageStatus);
    if ((view || edit) && files.isEmpty())
        return UsageError(text::NoFiles(), usageStatus);
    if (view || edit) {
        TellKilledRunsFinished();
        return edit ? RunEdit(files.first(), parser.isSet(options.makeNew)) : RunView(files);
    }
    if (!rc4)
        return UsageError(text::WindowTakesOneFile(), usageStatus);
    if (files.isEmpty())
        return UsageError(text::NoFiles(), usageStatus);
    return RunRc4(files, !parser.isSet(options.noBackup));
}

} // namespace

std::optional<NamedFile> WindowRequest(int argc, char** argv)
{
    QCommandLineParser parser;
    Options options;
    Describe(parser, options, false);
    if (!parser.parse(Decoded(argc, argv)) || !parser.optionNames().isEmpty())
        return std::nullopt;
    const QList<NamedFile> files = Named(parser.positionalArguments(), Arguments(argc, argv));
    if (files.size() > 1)
        return std::nullopt;
    return files.value(0);
}

int RunTerminal(int argc, char** argv)
{
    // Whatever the outcome, nothing written may have been lost on the way.
    return FinishOutput(Terminal(argc, argv));
}
