#include "CommandLine.h"

#include "ChosenPath.h"
#include "DigestQueue.h"
#include "EditCommand.h"
#include "EncryptedFile.h"
#include "FileExists.h"
#include "KeyEntry.h"
#include "KilledRuns.h"
#include "Md5sumCommand.h"
#include "Md5sumList.h"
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
// -j asks for at most so many threads, each with its piece buffer.
constexpr int kMostJobsAsked = 32;

// The command line's own words, in one place.
namespace text {
QString Description()
{
    return QStringLiteral("Ombrel: шифрование файлов RC4 и MD5 хеш.\n"
                          "Без параметров открывает окно, с именем файла открывает окно с этим файлом.");
}
QString SeeHelp()
{
    return QStringLiteral("подробнее: ombrel --help");
}
QString Rc4WithMd5()
{
    return QStringLiteral("--rc4 не сочетается с --md5 и --check");
}
QString NoBackupWithoutRc4()
{
    return QStringLiteral("--no-backup действует только с --rc4");
}
QString OnlyWithMd5(const QString& option)
{
    return QStringLiteral("%1 действует только с --md5 и --check").arg(option);
}
QString WindowTakesOneFile()
{
    return QStringLiteral("окно открывается с одним файлом; для нескольких укажите --md5 или --rc4");
}
QString NoFiles()
{
    return QStringLiteral("не указаны файлы");
}
QString NewWithoutEdit()
{
    return QStringLiteral("--new действует только с --edit");
}
QString ViewOrEditAlone()
{
    return QStringLiteral("--view и --edit не сочетаются с другими действиями");
}
QString EditTakesOneFile()
{
    return QStringLiteral("--edit изменяет один файл");
}
QString BadJobs(const QString& value)
{
    return QStringLiteral("неверное число потоков: «%1» (нужно от 1 до %2)").arg(value).arg(kMostJobsAsked);
}
QString Encrypted()
{
    return QStringLiteral("зашифрован");
}
QString Decrypted()
{
    return QStringLiteral("расшифрован");
}
QString Rc4Summary(int encrypted, int decrypted, int notDone)
{
    return QStringLiteral("зашифровано: %1, расшифровано: %2, не обработано: %3")
        .arg(encrypted)
        .arg(decrypted)
        .arg(notDone);
}
// md5sum's own, word for word: scripts look for them.
QString TagWithCheck()
{
    return QStringLiteral("the --tag option is meaningless when verifying checksums");
}
QString ModeWithCheck()
{
    return QStringLiteral("the --binary and --text options are meaningless when verifying checksums");
}
QString OnlyWhenVerifying(const QString& option)
{
    return QStringLiteral("the %1 option is meaningful only when verifying checksums").arg(option);
}
QString TagWithText()
{
    return QStringLiteral("--tag does not support --text mode");
}
} // namespace text

// The version and the licence, in the lines GNU tools print them in.
constexpr char kVersionText[] =
    "ombrel " OMBREL_VERSION "\n"
    "Copyright (C) 2026 The Ombrel developers.\n"
    "License GPLv3+: GNU GPL version 3 or later <https://gnu.org/licenses/gpl.html>.\n"
    "This is free software: you are free to change and redistribute it.\n"
    "There is NO WARRANTY, to the extent permitted by law.";

struct Options {
    QCommandLineOption md5{QStringLiteral("md5"),
                           QStringLiteral("Вывести MD5 хеш каждого файла в формате md5sum (без файлов или "
                                          "«-»: стандартного ввода).")};
    QCommandLineOption check{
        {QStringLiteral("c"), QStringLiteral("check")},
        QStringLiteral("Проверить хеши по спискам в формате md5sum (без списка или «-»: список со "
                       "стандартного ввода), как md5sum -c.")};
    QCommandLineOption binary{{QStringLiteral("b"), QStringLiteral("binary")},
                              QStringLiteral("С --md5: строки в двоичном режиме (« *» перед именем).")};
    QCommandLineOption textMode{{QStringLiteral("t"), QStringLiteral("text")},
                                QStringLiteral("С --md5: строки в текстовом режиме (по умолчанию).")};
    QCommandLineOption tag{QStringLiteral("tag"),
                           QStringLiteral("С --md5: строки в форме BSD, «MD5 (ИМЯ) = ХЕШ».")};
    QCommandLineOption zero{
        {QStringLiteral("z"), QStringLiteral("zero")},
        QStringLiteral("С --md5: строки оканчиваются байтом NUL, имена без экранирования; с "
                       "--check: списки такого вида.")};
    QCommandLineOption quiet{QStringLiteral("quiet"), QStringLiteral("С --check: не выводить OK.")};
    QCommandLineOption status{QStringLiteral("status"),
                              QStringLiteral("С --check: ничего не выводить, итог только в коде возврата.")};
    QCommandLineOption warn{{QStringLiteral("w"), QStringLiteral("warn")},
                            QStringLiteral("С --check: предупреждать о каждой строке не в формате md5sum.")};
    QCommandLineOption strict{QStringLiteral("strict"),
                              QStringLiteral("С --check: строка не в формате md5sum — ошибка.")};
    QCommandLineOption ignoreMissing{QStringLiteral("ignore-missing"),
                                     QStringLiteral("С --check: пропускать отсутствующие файлы.")};
    QCommandLineOption jobs{{QStringLiteral("j"), QStringLiteral("jobs")},
                            QStringLiteral("С --md5: хешировать до N файлов одновременно (по умолчанию по "
                                           "числу процессоров, не больше 8; 1: по одному)."),
                            QStringLiteral("N")};
    QCommandLineOption rc4{
        QStringLiteral("rc4"),
        QStringLiteral(
            "Зашифровать каждый файл без метки #$# и расшифровать каждый файл с меткой, как кнопка "
            "RC4. Ключ вводится с терминала без эха (дважды, если есть что шифровать) или "
            "читается из первой строки стандартного ввода.")};
    QCommandLineOption noBackup{
        QStringLiteral("no-backup"),
        QStringLiteral("С --rc4: не сохранять резервную копию (.bak) перед шифрованием.")};
    QCommandLineOption view{
        QStringLiteral("view"),
        QStringLiteral("Вывести расшифрованное содержимое зашифрованных файлов на стандартный вывод, "
                       "ничего не меняя на диске. Ключ вводится как для --rc4.")};
    QCommandLineOption edit{
        QStringLiteral("edit"),
        QStringLiteral("Изменить зашифрованный файл в редакторе ($VISUAL, $EDITOR, sensible-editor, vi): "
                       "открытый текст хранится только в памяти (tmpfs). Ключ вводится с терминала.")};
    QCommandLineOption makeNew{
        QStringLiteral("new"),
        QStringLiteral("С --edit: создать новый зашифрованный файл (ключ вводится дважды).")};

    // md5sum's options, which mean nothing without --md5 or --check.
    QList<const QCommandLineOption*> md5sumOnly() const
    {
        return {&binary, &textMode, &tag, &zero, &quiet, &status, &warn, &strict, &ignoreMissing, &jobs};
    }
};

void Describe(QCommandLineParser& parser, const Options& options)
{
    parser.setApplicationDescription(text::Description());
    parser.addOptions({options.md5, options.check, options.binary, options.textMode, options.tag,
                       options.zero, options.quiet, options.status, options.warn, options.strict,
                       options.ignoreMissing, options.jobs, options.rc4, options.noBackup, options.view,
                       options.edit, options.makeNew});
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addPositionalArgument(QStringLiteral("файлы"), QStringLiteral("Файлы; с --check: списки хешей."),
                                 QStringLiteral("[ФАЙЛ...]"));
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
        if (!FileExists(chosen.native) || !StartsWithMarker(chosen.native))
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
    const std::optional<QString> key = ReadKey(KeyNeedsConfirming(files));
    if (StopSignal() != 0)
        EndByStopSignal();
    if (!key)
        return kNotAllDone;

    TerminalWindow window(*key, backup, ProgressWanted());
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

// md5sum's options as the parser found them, or why they are wrong: the
// checks, in md5sum's order, and the last of --status, --warn and --quiet,
// and of --binary, --text and --tag, wins as there.
std::optional<QString> Md5sumOptionsFrom(const QCommandLineParser& parser, const Options& options,
                                         Md5sumOptions& md5sum)
{
    md5sum.check = parser.isSet(options.check);
    int binary = -1; // neither asked for
    for (const QString& name : parser.optionNames()) {
        if (options.binary.names().contains(name)) {
            binary = 1;
        } else if (options.textMode.names().contains(name)) {
            binary = 0;
        } else if (options.tag.names().contains(name)) {
            md5sum.form.tag = true;
            binary = 1;
        } else if (options.status.names().contains(name)) {
            md5sum.status = true;
            md5sum.warn = md5sum.quiet = false;
        } else if (options.warn.names().contains(name)) {
            md5sum.warn = true;
            md5sum.status = md5sum.quiet = false;
        } else if (options.quiet.names().contains(name)) {
            md5sum.quiet = true;
            md5sum.status = md5sum.warn = false;
        }
    }
    md5sum.form.zero = parser.isSet(options.zero);
    md5sum.strict = parser.isSet(options.strict);
    md5sum.ignoreMissing = parser.isSet(options.ignoreMissing);
    if (md5sum.form.tag && md5sum.check)
        return text::TagWithCheck();
    if (binary >= 0 && md5sum.check)
        return text::ModeWithCheck();
    if (!md5sum.check) {
        const std::pair<const QCommandLineOption*, const char*> checkOnly[] = {
            {&options.ignoreMissing, "--ignore-missing"},
            {&options.status, "--status"},
            {&options.warn, "--warn"},
            {&options.quiet, "--quiet"},
            {&options.strict, "--strict"}};
        for (const auto& [option, name] : checkOnly)
            if (parser.isSet(*option))
                return text::OnlyWhenVerifying(QString::fromLatin1(name));
    }
    if (md5sum.form.tag && binary == 0)
        return text::TagWithText();
    md5sum.form.binary = binary == 1;

    md5sum.jobs = DigestQueue::DefaultJobs();
    if (parser.isSet(options.jobs)) {
        const QString value = parser.value(options.jobs);
        bool number = false;
        const int jobs = value.toInt(&number);
        if (!number || jobs < 1 || jobs > kMostJobsAsked)
            return text::BadJobs(value);
        md5sum.jobs = jobs;
    }
    return std::nullopt;
}

QByteArray FileBytes(const NamedFile& file)
{
    return file.bytes.isEmpty() ? NameBytes(file.text) : file.bytes;
}

int Terminal(int argc, char** argv)
{
    const QList<QByteArray> given = Arguments(argc, argv);
    const int usageStatus = AsksForMd5sum(given) ? kMd5sumUsageError : kUsageError;

    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("ombrel"));
    QCoreApplication::setApplicationVersion(QStringLiteral(OMBREL_VERSION));
    InstallQtMessages();

    QCommandLineParser parser;
    const Options options;
    Describe(parser, options);
    if (!parser.parse(QCoreApplication::arguments()))
        return UsageError(parser.errorText(), usageStatus);
    if (parser.isSet(QStringLiteral("help")) || parser.isSet(QStringLiteral("help-all"))) {
        Emit(parser.helpText().toUtf8());
        return kAllDone;
    }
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
        Md5sumOptions md5sum;
        if (const std::optional<QString> wrong = Md5sumOptionsFrom(parser, options, md5sum))
            return UsageError(*wrong, usageStatus);
        QList<QByteArray> names;
        for (const NamedFile& file : files)
            names << FileBytes(file);
        // A digest of a file a killed run left half rewritten would be of
        // neither its old content nor its new one.
        TellKilledRunsFinished();
        return RunMd5sum(names, md5sum);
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
    const Options options;
    Describe(parser, options);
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
