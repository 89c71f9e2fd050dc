#include "CommandLine.h"

#include "ChosenPath.h"
#include "EditCommand.h"
#include "EncryptedFile.h"
#include "FileExists.h"
#include "KeyEntry.h"
#include "KilledRuns.h"
#include "Md5Run.h"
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

// The version and the licence, in the lines GNU tools print them in.
constexpr char kVersionText[] =
    "ombrel " OMBREL_VERSION "\n"
    "Copyright (C) 2026 The Ombrel developers.\n"
    "License GPLv3+: GNU GPL version 3 or later <https://gnu.org/licenses/gpl.html>.\n"
    "This is free software: you are free to change and redistribute it.\n"
    "There is NO WARRANTY, to the extent permitted by law.";

struct Options {
    QCommandLineOption md5{QStringLiteral("md5"),
                           QStringLiteral("Вывести MD5 хеш каждого файла в формате md5sum.")};
    QCommandLineOption check{
        {QStringLiteral("c"), QStringLiteral("check")},
        QStringLiteral("Проверить хеши по спискам в формате md5sum (без списка или «-»: список со "
                       "стандартного ввода), как md5sum -c.")};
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
};

void Describe(QCommandLineParser& parser, const Options& options)
{
    parser.setApplicationDescription(
        QStringLiteral("Ombrel: шифрование файлов RC4 и MD5 хеш.\n"
                       "Без параметров открывает окно, с именем файла открывает окно с этим файлом."));
    parser.addOptions({options.md5, options.check, options.rc4, options.noBackup, options.view, options.edit,
                       options.makeNew});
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

int UsageError(const QString& text)
{
    Complain(text);
    Complain(QStringLiteral("подробнее: ombrel --help"));
    return kUsageError;
}

// The names the parser took as files, with the bytes of the arguments that
// held them: the parser's text gives no name that is not UTF-8 back. An
// argument names a file as the parser takes it: it is no option ("-" alone is
// a name), or it comes after "--". Where the two do not line up, a name is
// known by its text alone.
QList<NamedFile> Named(const QStringList& positional, const QList<QByteArray>& given)
{
    QList<QByteArray> bytes;
    bool optionsEnded = false;
    for (const QByteArray& argument : given) {
        if (!optionsEnded && argument == "--")
            optionsEnded = true;
        else if (optionsEnded || !argument.startsWith('-') || argument == "-")
            bytes << argument;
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

// Runs fn on each file in turn until a stop signal comes, and hands each
// file's outcome (none where the run did not end) with its shown name to done.
void RunEach(TerminalWindow& window, const QList<NamedFile>& files, void (*fn)(WindowOps&),
             const std::function<void(std::optional<RunOutcome>, const QByteArray&)>& done)
{
    for (const NamedFile& file : files) {
        if (StopSignal() != 0)
            break;
        const QByteArray name = ShownName(file);
        window.beginFile(file.text, name, file.bytes);
        window.run(fn);
        done(window.outcome(), name);
    }
}

// The exit status once the summary is out; a stop signal that came meanwhile
// ends the program as the signal would.
int Ended(bool allDone)
{
    if (StopSignal() != 0)
        EndByStopSignal();
    return allDone ? kAllDone : kNotAllDone;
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
    // Only a file that will be encrypted needs its key typed twice; with no
    // file at all there is nothing to ask a key for.
    bool anyFile = false;
    bool anyPlain = false;
    for (const NamedFile& file : files) {
        const ChosenPath chosen = ResolveChosenPath(file.text, file.bytes);
        if (FileExists(chosen.native)) {
            anyFile = true;
            anyPlain = anyPlain || !StartsWithMarker(chosen.native);
        }
    }
    CatchStopSignals();
    QString key;
    if (anyFile) {
        const std::optional<QString> typed = ReadKey(anyPlain);
        if (StopSignal() != 0)
            EndByStopSignal();
        if (!typed)
            return kNotAllDone;
        key = *typed;
    }

    TerminalWindow window(key, backup, ProgressWanted());
    int encrypted = 0;
    int decrypted = 0;
    int notDone = 0;
    RunEach(window, files, &RC4FileRun, [&](std::optional<RunOutcome> outcome, const QByteArray& name) {
        if (outcome == RunOutcome::Encrypted) {
            ++encrypted;
            Report(CheckedName(name) + ": зашифрован");
        } else if (outcome == RunOutcome::Decrypted) {
            ++decrypted;
            Report(CheckedName(name) + ": расшифрован");
        } else {
            ++notDone;
        }
    });
    Complain(QStringLiteral("зашифровано: %1, расшифровано: %2, не обработано: %3")
                 .arg(encrypted)
                 .arg(decrypted)
                 .arg(notDone));
    return Ended(notDone == 0);
}

int RunMd5(const QList<NamedFile>& files)
{
    TellKilledRunsFinished();
    CatchStopSignals();
    TerminalWindow window(QString(), false, ProgressWanted());
    int digested = 0;
    int notDone = 0;
    RunEach(window, files, &MD5FileRun, [&](std::optional<RunOutcome> outcome, const QByteArray& name) {
        if (outcome == RunOutcome::Digested) {
            ++digested;
            Report(Md5sumLine(Md5sumDigest(window.shownText()), name));
        } else {
            ++notDone;
        }
    });
    Complain(QStringLiteral("хешей вычислено: %1, не вычислено: %2").arg(digested).arg(notDone));
    return Ended(notDone == 0);
}

int RunCheck(QList<NamedFile> lists)
{
    TellKilledRunsFinished();
    if (lists.isEmpty())
        lists.append({QStringLiteral("-"), QByteArrayLiteral("-")});
    CatchStopSignals();
    TerminalWindow window(QString(), false, ProgressWanted());
    int matched = 0;
    int mismatched = 0;
    int unread = 0;
    int badLists = 0;
    for (const NamedFile& list : lists) {
        if (StopSignal() != 0)
            break;
        const bool standardInput = list.text == QStringLiteral("-");
        const QByteArray listName =
            standardInput ? QStringLiteral("стандартный ввод").toUtf8() : ShownName(list);
        // By its bytes: a list's twin would check other files.
        const ChosenPath chosen = standardInput ? ChosenPath{} : ResolveChosenPath(list.text, list.bytes);
        if (!chosen.refusal.isEmpty()) {
            Complain(listName + ": " + chosen.refusal.toUtf8());
            ++badLists;
            continue;
        }
        QFile file;
        bool opened = false;
        if (standardInput) {
            opened = file.open(stdin, QIODevice::ReadOnly);
        } else {
            const int fd =
                chosen.native.isEmpty() ? -1 : ::open(chosen.native.constData(), O_RDONLY | O_CLOEXEC);
            const int openError = fd >= 0 ? EIO : chosen.native.isEmpty() ? ENOENT : errno;
            opened = fd >= 0 && file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle);
            if (!opened) {
                Complain(listName + ": " + QString::fromLocal8Bit(std::strerror(openError)).toUtf8());
                if (fd >= 0)
                    ::close(fd);
                ++badLists;
                continue;
            }
        }
        const QByteArray content = file.readAll();
        if (file.error() != QFileDevice::NoError) {
            Complain(listName + ": " + file.errorString().toUtf8());
            ++badLists;
            continue;
        }
        QList<QByteArray> lines = content.split('\n');
        if (content.endsWith('\n'))
            lines.removeLast();

        int entries = 0;
        int improper = 0;
        for (const QByteArray& line : lines) {
            if (StopSignal() != 0)
                break;
            if (IsMd5sumComment(line))
                continue;
            const std::optional<Md5sumEntry> entry = ParseMd5sumLine(line);
            if (!entry) {
                ++improper;
                continue;
            }
            ++entries;
            window.beginFile(QFile::decodeName(entry->name), entry->name, entry->name);
            window.run(&MD5FileRun);
            const QByteArray shown = CheckedName(entry->name);
            if (window.outcome() != RunOutcome::Digested) {
                ++unread;
                Report(shown + ": FAILED open or read");
            } else if (Md5sumDigest(window.shownText()) == entry->digest) {
                ++matched;
                Report(shown + ": OK");
            } else {
                ++mismatched;
                Report(shown + ": FAILED");
            }
        }
        if (entries == 0 && StopSignal() == 0) {
            Complain(listName + ": " + QStringLiteral("нет строк в формате md5sum").toUtf8());
            ++badLists;
        } else if (improper > 0) {
            Complain(listName + ": " +
                     QStringLiteral("строк не в формате md5sum: %1").arg(improper).toUtf8());
        }
    }
    Complain(QStringLiteral("совпало: %1, не совпало: %2, не прочитано: %3")
                 .arg(matched)
                 .arg(mismatched)
                 .arg(unread));
    return Ended(mismatched == 0 && unread == 0 && badLists == 0);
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
    const QList<QByteArray> given = Arguments(argc, argv);

    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("ombrel"));
    QCoreApplication::setApplicationVersion(QStringLiteral(OMBREL_VERSION));
    InstallQtMessages();

    QCommandLineParser parser;
    const Options options;
    Describe(parser, options);
    if (!parser.parse(QCoreApplication::arguments()))
        return UsageError(parser.errorText());
    if (parser.isSet(QStringLiteral("help")) || parser.isSet(QStringLiteral("help-all")))
        parser.showHelp(kAllDone);
    if (parser.isSet(QStringLiteral("version"))) {
        Report(kVersionText);
        return kAllDone;
    }

    const bool rc4 = parser.isSet(options.rc4);
    const bool check = parser.isSet(options.check);
    const bool md5 = parser.isSet(options.md5) || check;
    const QList<NamedFile> files = Named(parser.positionalArguments(), given);
    if (rc4 && md5)
        return UsageError(QStringLiteral("--rc4 не сочетается с --md5 и --check"));
    if (parser.isSet(options.noBackup) && !rc4)
        return UsageError(QStringLiteral("--no-backup действует только с --rc4"));
    const bool view = parser.isSet(options.view);
    const bool edit = parser.isSet(options.edit);
    if (parser.isSet(options.makeNew) && !edit)
        return UsageError(QStringLiteral("--new действует только с --edit"));
    if ((view || edit) && (rc4 || md5 || (view && edit)))
        return UsageError(QStringLiteral("--view и --edit не сочетаются с другими действиями"));
    if (edit && files.size() != 1)
        return UsageError(QStringLiteral("--edit изменяет один файл"));
    if (edit) {
        TellKilledRunsFinished();
        return RunEdit(files.first(), parser.isSet(options.makeNew));
    }
    if (view && files.isEmpty())
        return UsageError(QStringLiteral("не указаны файлы"));
    if (view) {
        TellKilledRunsFinished();
        return RunView(files);
    }
    if (check)
        return RunCheck(files);
    if (!rc4 && !md5)
        return UsageError(
            QStringLiteral("окно открывается с одним файлом; для нескольких укажите --md5 или --rc4"));
    if (files.isEmpty())
        return UsageError(QStringLiteral("не указаны файлы"));
    if (md5)
        return RunMd5(files);
    return RunRc4(files, !parser.isSet(options.noBackup));
}
