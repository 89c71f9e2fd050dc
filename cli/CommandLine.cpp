#include "CommandLine.h"

#include "BackupCopy.h"
#include "ChosenPath.h"
#include "DigestQueue.h"
#include "EditCommand.h"
#include "EncryptedFile.h"
#include "FileExists.h"
#include "FileTree.h"
#include "KeyEntry.h"
#include "KeyText.h"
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
#include <QFileInfo>
#include <QList>
#include <QRegularExpression>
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
QString RecursiveWithoutRc4()
{
    return Translated("CommandLine", "--recursive works only with --rc4: the window, --view and --edit take "
                                     "files, md5sum's modes take no folders");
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
// What a user of ccrypt or age would not expect: the plain text is still
// there. The backup's name goes in as its bytes, which a text may not hold.
QByteArray EncryptedWithBackup(const QByteArray& backup)
{
    return Translated("CommandLine", "encrypted; plain copy kept as %1").toUtf8().replace("%1", backup);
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
// The parser's errors, with the option as it is typed.
QString UnknownOption(const QString& option)
{
    return Translated("CommandLine", "unknown option '%1'").arg(option);
}
QString MissingValue(const QString& option)
{
    return Translated("CommandLine", "option '%1' needs a value").arg(option);
}
QString UnexpectedValue(const QString& option)
{
    return Translated("CommandLine", "option '%1' takes no value").arg(option);
}
QString HelpDescription()
{
    return Translated("CommandLine", "Show this help and exit.");
}
QString VersionDescription()
{
    return Translated("CommandLine", "Show the version and licence and exit.");
}
// The version and the licence, in the lines GNU tools print them in.
QString Version()
{
    return QStringLiteral("ombrel " OMBREL_VERSION "\n") +
           Translated("CommandLine",
                      "Copyright (C) 2026 The Ombrel developers.\n"
                      "License GPLv3+: GNU GPL version 3 or later <https://gnu.org/licenses/gpl.html>.\n"
                      "This is free software: you are free to change and redistribute it.\n"
                      "There is NO WARRANTY, to the extent permitted by law.");
}
} // namespace text

// The words of Qt's own that --help puts around ours, for our catalogue to
// give in the user's language (InstallParserWords()).
[[maybe_unused]] constexpr const char* kParserWords[] = {
    QT_TRANSLATE_NOOP("QCommandLineParser", "Usage: %1"),
    QT_TRANSLATE_NOOP("QCommandLineParser", "[options]"), QT_TRANSLATE_NOOP("QCommandLineParser", "Options:"),
    QT_TRANSLATE_NOOP("QCommandLineParser", "Arguments:")};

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
    QCommandLineOption recursive{{QStringLiteral("r"), QStringLiteral("recursive")}};
    QCommandLineOption view{QStringLiteral("view")};
    QCommandLineOption edit{QStringLiteral("edit")};
    QCommandLineOption makeNew{QStringLiteral("new")};
    // Ours rather than the parser's, whose texts are not in our catalogue.
    QCommandLineOption help{{QStringLiteral("h"), QStringLiteral("help")}};
    QCommandLineOption version{{QStringLiteral("v"), QStringLiteral("version")}};

    void describe()
    {
        help.setDescription(text::HelpDescription());
        version.setDescription(text::VersionDescription());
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
        recursive.setDescription(
            Translated("CommandLine",
                       "With --rc4: a folder stands for every regular file below it, in the order of their "
                       "names, following no symbolic link and leaving the backup copies beside their files "
                       "alone."));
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
    parser.addOptions({options.md5,  options.check,    options.binary,        options.textMode,
                       options.tag,  options.zero,     options.quiet,         options.status,
                       options.warn, options.strict,   options.ignoreMissing, options.jobs,
                       options.rc4,  options.noBackup, options.recursive,     options.view,
                       options.edit, options.makeNew,  options.help,          options.version});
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

// An option as it is typed: a letter after one dash, a word after two.
QString Dashed(const QString& name)
{
    return (name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + name;
}

// What the parser found wrong, in our words. Its own text, Qt's English (no
// translation is installed while it parses), gives the kind and the option.
QString ParserError(const QCommandLineParser& parser)
{
    if (const QStringList unknown = parser.unknownOptionNames(); !unknown.isEmpty())
        return text::UnknownOption(Dashed(unknown.constFirst()));
    const QString error = parser.errorText();
    static const QRegularExpression missing(QStringLiteral("^Missing value after '(.*)'\\.$"));
    static const QRegularExpression unexpected(QStringLiteral("^Unexpected value after '(.*)'\\.$"));
    if (const QRegularExpressionMatch match = missing.match(error); match.hasMatch())
        return text::MissingValue(match.captured(1));
    if (const QRegularExpressionMatch match = unexpected.match(error); match.hasMatch())
        return text::UnexpectedValue(match.captured(1));
    return error;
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
// and hands each file's outcome (none where the run did not end) with the file
// and its shown name to done. The file in hand is always finished.
void RunEach(TerminalWindow& window, const QList<NamedFile>& files, void (*fn)(WindowOps&),
             const std::function<void(std::optional<RunOutcome>, const NamedFile&, const QByteArray&)>& done)
{
    for (const NamedFile& file : files) {
        if (StopSignal() != 0 || OutputFailed())
            break;
        const QByteArray name = ShownName(file);
        window.beginFile(file.text, name, file.bytes);
        window.run(fn);
        done(window.outcome(), file, name);
    }
}

// The name of the plain copy that encrypting file kept, as its line shows it:
// the copy lies beside the file itself, so a name that is a symbolic link has
// it beside the file the link leads to.
QByteArray BackupShown(const NamedFile& file, const QByteArray& name)
{
    const QString native = QFile::decodeName(ResolveChosenPath(file.text, file.bytes).native);
    const QFileInfo info(native);
    if (!info.isSymLink())
        return BackupPath(name);
    return BackupPath(QFile::encodeName(info.canonicalFilePath()));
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

// recursive: a folder named stands for the files below it (FileTree.h), listed
// once what killed runs left is cleared away.
int RunRc4(const QList<NamedFile>& named, bool backup, bool recursive)
{
    TellKilledRunsFinished();
    const FileTree tree = recursive ? FilesBelow(named) : FileTree{named, true};
    const QList<NamedFile>& files = tree.files;
    if (files.isEmpty()) {
        // Nothing to key: a tree without a file.
        Complain(text::Rc4Summary(0, 0, 0));
        return tree.allRead ? kAllDone : kNotAllDone;
    }
    CatchStopSignals();
    // The key is read whatever the files are like now: one that appears later
    // is then encrypted under it, never under no key at all. An empty key is
    // refused here, before any file is opened.
    std::optional<QString> key = ReadKey(KeyNeedsConfirming(files));
    if (StopSignal() != 0)
        EndByStopSignal();
    if (!key)
        return kNotAllDone;
    // Said once for the batch: the same key would be refused for every file.
    if (const QString refusal = KeyTextRefusal(*key); !refusal.isEmpty()) {
        Complain(refusal);
        Complain(text::Rc4Summary(0, 0, int(files.size())));
        return Ended(false);
    }

    // The window holds the key's one text, and wipes it when it goes.
    TerminalWindow window(std::move(*key), backup, ProgressWanted());
    int encrypted = 0;
    int decrypted = 0;
    int notDone = 0;
    // Done, but with a warning (its folder not synced): not all is well.
    bool warned = false;
    RunEach(window, files, &RC4FileRun,
            [&](std::optional<RunOutcome> outcome, const NamedFile& file, const QByteArray& name) {
                warned = warned || (outcome && window.messageShown());
                if (outcome == RunOutcome::Encrypted) {
                    ++encrypted;
                    Report(CheckedName(name) + ": " +
                           (backup ? text::EncryptedWithBackup(CheckedName(BackupShown(file, name)))
                                   : text::Encrypted().toUtf8()));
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
    return Ended(notDone == 0 && !warned && tree.allRead);
}

// The words that --help puts around ours are Qt's, translated only through
// an application object; making one costs a tool's start-up a good part of
// its time, so only --help makes one, and parses again with our catalogue in
// place.
int Help(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    InstallParserWords();
    QCommandLineParser parser;
    Options options;
    Describe(parser, options, true);
    (void)parser.parse(QCoreApplication::arguments());
    Emit(parser.helpText().toUtf8());
    return kAllDone;
}

int Terminal(int argc, char** argv)
{
    const QList<QByteArray> given = Arguments(argc, argv);
    const int usageStatus = AsksForMd5sum(given) ? kMd5sumUsageError : kUsageError;

    // As an application object would: the system's own texts (the reasons
    // of failures) and what counts as printable in a name follow the locale.
    std::setlocale(LC_ALL, "");
    SpeakTheRunsInOurLanguage();
    QCoreApplication::setApplicationName(QStringLiteral("ombrel"));
    QCoreApplication::setApplicationVersion(QStringLiteral(OMBREL_VERSION));

    QCommandLineParser parser;
    Options options;
    Describe(parser, options, false);
    if (!parser.parse(Decoded(argc, argv)))
        return UsageError(ParserError(parser), usageStatus);
    if (parser.isSet(options.help))
        return Help(argc, argv);
    if (parser.isSet(options.version)) {
        Report(text::Version().toUtf8());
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
    if (parser.isSet(options.recursive) && !rc4)
        return UsageError(text::RecursiveWithoutRc4(), usageStatus);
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
    return RunRc4(files, !parser.isSet(options.noBackup), parser.isSet(options.recursive));
}

} // namespace

QByteArray ShownName(const NamedFile& file)
{
    return file.bytes.isEmpty() ? NameBytes(file.text) : file.bytes;
}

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
