#include "CommandLine.h"

#include "EncryptedFile.h"
#include "FileExists.h"
#include "KeyEntry.h"
#include "Md5Run.h"
#include "Md5sumList.h"
#include "Rc4Run.h"
#include "StopSignals.h"
#include "TerminalOutput.h"
#include "TerminalWindow.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QList>
#include <QStringList>

#include <cstdint>
#include <cstdio>
#include <unistd.h>

namespace {

constexpr int kAllDone = 0;
constexpr int kNotAllDone = 1;
constexpr int kUsageError = 2;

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
};

void Describe(QCommandLineParser& parser, const Options& options)
{
    parser.setApplicationDescription(
        QStringLiteral("Ombrel: шифрование файлов RC4 и MD5 хеш.\n"
                       "Без параметров открывает окно, с именем файла открывает окно с этим файлом."));
    parser.addOptions({options.md5, options.check, options.rc4, options.noBackup});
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

// A name that is not UTF-8 cannot reach the runs as itself (a file path is a
// QString there): it would name another file.
bool Representable(const QString& path, const QList<QByteArray>& given)
{
    return given.contains(QFile::encodeName(path));
}

const QString kNotUtf8 = QStringLiteral("имя файла не в кодировке UTF-8");

bool StartsWithMarker(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray start = file.read(kMarkerLength);
    return HasMarker(reinterpret_cast<const std::uint8_t*>(start.constData()), start.size());
}

bool ProgressWanted()
{
    return ::isatty(STDERR_FILENO) != 0;
}

void DigestRun(WindowOps& window)
{
    MD5FileRun(window);
}

int RunRc4(const QStringList& paths, const QList<QByteArray>& given, bool backup)
{
    // Only a file that will be encrypted needs its key typed twice; with no
    // file at all there is nothing to ask a key for.
    bool anyFile = false;
    bool anyPlain = false;
    for (const QString& path : paths) {
        if (Representable(path, given) && FileExists(QFile::encodeName(path))) {
            anyFile = true;
            anyPlain = anyPlain || !StartsWithMarker(path);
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
    for (const QString& path : paths) {
        if (StopSignal() != 0)
            break;
        const QByteArray name = NameBytes(path);
        window.beginFile(path, name);
        if (Representable(path, given))
            window.run(&RC4FileRun);
        else
            window.showMessage(kNotUtf8);
        if (window.outcome() == RunOutcome::Encrypted) {
            ++encrypted;
            Report(CheckedName(name) + ": зашифрован");
        } else if (window.outcome() == RunOutcome::Decrypted) {
            ++decrypted;
            Report(CheckedName(name) + ": расшифрован");
        } else {
            ++notDone;
        }
    }
    Complain(QStringLiteral("зашифровано: %1, расшифровано: %2, не обработано: %3")
                 .arg(encrypted)
                 .arg(decrypted)
                 .arg(notDone));
    if (StopSignal() != 0)
        EndByStopSignal();
    return notDone == 0 ? kAllDone : kNotAllDone;
}

int RunMd5(const QStringList& paths, const QList<QByteArray>& given)
{
    CatchStopSignals();
    TerminalWindow window(QString(), false, ProgressWanted());
    int digested = 0;
    int notDone = 0;
    for (const QString& path : paths) {
        if (StopSignal() != 0)
            break;
        const QByteArray name = NameBytes(path);
        window.beginFile(path, name);
        if (Representable(path, given))
            window.run(&DigestRun);
        else
            window.showMessage(kNotUtf8);
        if (window.outcome() == RunOutcome::Digested) {
            ++digested;
            Report(Md5sumLine(Md5sumDigest(window.shownText()), name));
        } else {
            ++notDone;
        }
    }
    Complain(QStringLiteral("хешей вычислено: %1, не вычислено: %2").arg(digested).arg(notDone));
    if (StopSignal() != 0)
        EndByStopSignal();
    return notDone == 0 ? kAllDone : kNotAllDone;
}

int RunCheck(QStringList lists)
{
    if (lists.isEmpty())
        lists << QStringLiteral("-");
    CatchStopSignals();
    TerminalWindow window(QString(), false, ProgressWanted());
    int matched = 0;
    int mismatched = 0;
    int unread = 0;
    int badLists = 0;
    for (const QString& list : lists) {
        if (StopSignal() != 0)
            break;
        const bool standardInput = list == QStringLiteral("-");
        const QByteArray listName =
            standardInput ? QStringLiteral("стандартный ввод").toUtf8() : NameBytes(list);
        QFile file(standardInput ? QString() : list);
        const bool opened =
            standardInput ? file.open(stdin, QIODevice::ReadOnly) : file.open(QIODevice::ReadOnly);
        QByteArray content = opened ? file.readAll() : QByteArray();
        if (!opened || file.error() != QFileDevice::NoError) {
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
            const QString path = QFile::decodeName(entry->name);
            window.beginFile(path, entry->name);
            if (QFile::encodeName(path) == entry->name)
                window.run(&DigestRun);
            else
                window.showMessage(kNotUtf8);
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
    if (StopSignal() != 0)
        EndByStopSignal();
    return mismatched == 0 && unread == 0 && badLists == 0 ? kAllDone : kNotAllDone;
}

} // namespace

std::optional<QString> WindowRequest(int argc, char** argv)
{
    QCommandLineParser parser;
    const Options options;
    Describe(parser, options);
    if (!parser.parse(Decoded(argc, argv)) || !parser.optionNames().isEmpty())
        return std::nullopt;
    const QStringList files = parser.positionalArguments();
    if (files.size() > 1)
        return std::nullopt;
    return files.value(0);
}

int RunTerminal(int argc, char** argv)
{
    QList<QByteArray> given;
    for (int i = 1; i < argc; ++i)
        given << QByteArray(argv[i]);

    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("ombrel"));
    QCoreApplication::setApplicationVersion(QStringLiteral(OMBREL_VERSION));

    QCommandLineParser parser;
    const Options options;
    Describe(parser, options);
    if (!parser.parse(QCoreApplication::arguments()))
        return UsageError(parser.errorText());
    if (parser.isSet(QStringLiteral("help")) || parser.isSet(QStringLiteral("help-all")))
        parser.showHelp(kAllDone);
    if (parser.isSet(QStringLiteral("version")))
        parser.showVersion();

    const bool rc4 = parser.isSet(options.rc4);
    const bool check = parser.isSet(options.check);
    const bool md5 = parser.isSet(options.md5) || check;
    const QStringList files = parser.positionalArguments();
    if (rc4 && md5)
        return UsageError(QStringLiteral("--rc4 не сочетается с --md5 и --check"));
    if (parser.isSet(options.noBackup) && !rc4)
        return UsageError(QStringLiteral("--no-backup действует только с --rc4"));
    if (check)
        return RunCheck(files);
    if (!rc4 && !md5)
        return UsageError(
            QStringLiteral("окно открывается с одним файлом; для нескольких укажите --md5 или --rc4"));
    if (files.isEmpty())
        return UsageError(QStringLiteral("не указаны файлы"));
    if (md5)
        return RunMd5(files, given);
    return RunRc4(files, given, !parser.isSet(options.noBackup));
}
