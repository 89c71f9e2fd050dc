// ombrel --rc4: the RC4 button's run, file after file, with the key from a pipe.
#include "ProgramRun.h"
#include "WindowRun.h"

#include "EncryptedFile.h"
#include "Journal.h"
#include "PathFiles.h"
#include "TestFiles.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kKey = QStringLiteral("секрет");

} // namespace

TEST(Rc4Command, MixedFilesAreEachDoneOrRefusedAndTheRunGoesOn)
{
    QTemporaryDir dir;
    const QByteArray plain = RandomBytes(1000, 1);
    const QByteArray original = RandomBytes(2000, 2);
    const QByteArray otherKey = WindowRun(RandomBytes(300, 3), QStringLiteral("другой"));
    const QByteArray large = RandomBytes(kMaxPlainSize + 1, 4);
    const QByteArray blocked = RandomBytes(100, 5);

    struct Case {
        QString name;
        std::optional<QByteArray> before; // nothing: no such file
        QByteArray after;
        std::optional<QByteArray> backup;
        QByteArray out; // the line on standard output, or
        QByteArray err; // the message on standard error
    };
    const std::vector<Case> cases = {
        {"plain.txt",
         plain,
         WindowRun(plain, kKey),
         plain,
         "plain.txt: зашифрован; открытая копия сохранена как plain.txt.bak",
         {}},
        {"marked.bin", WindowRun(original, kKey), original, {}, "marked.bin: расшифрован", {}},
        {"other key.bin", otherKey, otherKey, {}, {}, "ombrel: other key.bin: неверный ключ"},
        {"missing", {}, {}, {}, {}, "ombrel: missing: " + QByteArray(ProgramsReason(ENOENT).c_str())},
        // The numbers as the locale writes them, grouped by a no-break space.
        {"large",
         large,
         large,
         {},
         {},
         "ombrel: large: файл слишком велик: 524\xC2\xA0"
         "289 байт при пределе 524\xC2\xA0"
         "288 байт"},
        {"empty", QByteArray(), QByteArray(), {}, {}, "ombrel: empty: файл пуст"},
        {"plain2",
         RandomBytes(10, 6),
         WindowRun(RandomBytes(10, 6), kKey),
         RandomBytes(10, 6),
         "plain2: зашифрован; открытая копия сохранена как plain2.bak",
         {}},
    };
    QStringList arguments{QStringLiteral("--rc4")};
    QByteArray out;
    QByteArray err;
    QStringList entries{QStringLiteral("blocked"), QStringLiteral("blocked.bak")};
    for (const Case& c : cases) {
        arguments << c.name;
        if (c.before) {
            EXPECT_TRUE(WriteFile(dir.filePath(c.name), *c.before));
            entries << c.name;
        }
        if (c.backup)
            entries << c.name + QStringLiteral(".bak");
        if (!c.out.isEmpty())
            out += c.out + '\n';
        if (!c.err.isEmpty())
            err += c.err + '\n';
        // A file whose backup cannot be made, a folder standing at its name:
        // a failure from deep inside the run, in the middle of the others.
        if (c.name == QStringLiteral("other key.bin")) {
            EXPECT_TRUE(WriteFile(dir.filePath(QStringLiteral("blocked")), blocked));
            ASSERT_EQ(
                ::mkdir(QFile::encodeName(dir.filePath(QStringLiteral("blocked.bak"))).constData(), 0700), 0);
            arguments << QStringLiteral("blocked");
            err += "<blocked>";
        }
    }

    const ProgramResult result = RunProgram(arguments, dir.path(), kKey.toUtf8() + '\n');

    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(Show(result.out), Show(out));
    // The backup's failure is an input/output error: its text, on one line.
    const qsizetype at = result.err.indexOf("ombrel: blocked: Ошибка ввода-вывода: ");
    ASSERT_GE(at, 0) << Show(result.err);
    const qsizetype end = result.err.indexOf('\n', at);
    const QByteArray blockedLine = result.err.mid(at, end - at);
    EXPECT_TRUE(blockedLine.contains("резервную копию")) << Show(blockedLine);
    err.replace("<blocked>", blockedLine + '\n');
    err += "ombrel: зашифровано: 2, расшифровано: 1, не обработано: 5\n";
    EXPECT_EQ(Show(result.err), Show(err));

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        if (c.before) {
            EXPECT_EQ(ReadFile(dir.filePath(c.name)), c.after);
        }
        if (c.backup) {
            EXPECT_EQ(ReadFile(dir.filePath(c.name + QStringLiteral(".bak"))), *c.backup);
        }
    }
    EXPECT_EQ(ReadFile(dir.filePath(QStringLiteral("blocked"))), blocked);
    entries.sort();
    EXPECT_EQ(Entries(dir.path()), entries);
}

TEST(Rc4Command, EveryFileDoneExitsZeroAndNoBackupLeavesNoCopy)
{
    QTemporaryDir dir;
    const QByteArray first = RandomBytes(kMaxPlainSize, 7); // the largest plain file
    const QByteArray second = RandomBytes(1, 8);            // and the smallest
    EXPECT_TRUE(WriteFile(dir.filePath(QStringLiteral("first")), first));
    EXPECT_TRUE(WriteFile(dir.filePath(QStringLiteral("second")), second));
    const QStringList files{QStringLiteral("first"), QStringLiteral("second")};

    ProgramResult result = RunProgram(QStringList{"--rc4", "--no-backup"} + files, dir.path(), "k\n");
    EXPECT_EQ(result.status, 0) << Show(result.err);
    EXPECT_EQ(Show(result.out), "first: зашифрован\nsecond: зашифрован\n");
    EXPECT_EQ(Show(result.err), "ombrel: зашифровано: 2, расшифровано: 0, не обработано: 0\n");
    EXPECT_EQ(ReadFile(dir.filePath(QStringLiteral("first"))), WindowRun(first, QStringLiteral("k")));
    EXPECT_EQ(Entries(dir.path()), files);

    // The largest encrypted file decrypts again.
    result = RunProgram(QStringList{"--rc4"} + files, dir.path(), "k\n");
    EXPECT_EQ(result.status, 0) << Show(result.err);
    EXPECT_EQ(Show(result.out), "first: расшифрован\nsecond: расшифрован\n");
    EXPECT_EQ(ReadFile(dir.filePath(QStringLiteral("first"))), first);
    EXPECT_EQ(ReadFile(dir.filePath(QStringLiteral("second"))), second);
    EXPECT_EQ(Entries(dir.path()), files);
}

// The file is rewritten, but its folder cannot be synced (the disk fails as
// the renames are made durable): the file counts as done, the message says
// that its rename may not survive a power loss, and the exit status says that
// not all is well.
TEST(Rc4Command, FileDoneButItsFolderNotSyncedExitsOne)
{
    QTemporaryDir dir;
    const QByteArray plain = RandomBytes(3000, 9);
    EXPECT_TRUE(WriteFile(dir.filePath(QStringLiteral("a")), plain));
    QProcessEnvironment env = NoDisplay();
    env.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(OMBREL_FAULTS_SHIM));
    env.insert(QStringLiteral("OMBREL_FAULTS_ARM_AT_LOAD"), QStringLiteral("1"));
    env.insert(QStringLiteral("OMBREL_FAULTS_MATCH"), QStringLiteral("fsync:dir"));
    env.insert(QStringLiteral("OMBREL_FAULTS_HOW"), QStringLiteral("EIO"));
    // A sanitized program wants its run time first; the shim in front is harmless.
    env.insert(QStringLiteral("ASAN_OPTIONS"),
               env.value(QStringLiteral("ASAN_OPTIONS")) + QStringLiteral(":verify_asan_link_order=0"));

    const ProgramResult result = RunProgram({"--rc4", "--no-backup", "a"}, dir.path(), "k\n", env);
    EXPECT_EQ(result.status, 1) << Show(result.err);
    EXPECT_EQ(Show(result.out), "a: зашифрован\n");
    EXPECT_TRUE(result.err.startsWith("ombrel: a: Ошибка ввода-вывода: не удалось сохранить на диск папку"))
        << Show(result.err);
    EXPECT_TRUE(result.err.contains("при отключении питания")) << Show(result.err);
    EXPECT_TRUE(result.err.contains(ProgramsReason(EIO).c_str())) << Show(result.err);
    EXPECT_EQ(ReadFile(dir.filePath(QStringLiteral("a"))), WindowRun(plain, QStringLiteral("k")));
}

// The plain copy lies beside the file itself, and its line says where: beside
// the file a link leads to, not beside the link.
TEST(Rc4Command, TheBackupLineNamesTheCopyBesideTheFileALinkLeadsTo)
{
    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("private")));
    ASSERT_TRUE(WriteFile(dir.filePath(QStringLiteral("private/letter")), "plain"));
    ASSERT_EQ(::symlink("private/letter", QFile::encodeName(dir.filePath(QStringLiteral("pub"))).constData()),
              0);
    const ProgramResult result = RunProgram({"--rc4", "pub"}, dir.path(), "k\n");
    EXPECT_EQ(result.status, 0) << Show(result.err);
    const QString backup = QDir(dir.path()).canonicalPath() + QStringLiteral("/private/letter.bak");
    EXPECT_EQ(Show(result.out),
              "pub: зашифрован; открытая копия сохранена как " + backup.toStdString() + "\n");
    EXPECT_EQ(ReadFile(backup), "plain");
}

// -r: every regular file below the folder, in the order of the names' bytes,
// one key for all; links, pipes and the backups beside their files left alone
// with a word each; a second run over the tree undoes the first.
TEST(Rc4Command, RecursiveWorksThroughTheTreeAndFollowsNoLink)
{
    QTemporaryDir dir;
    const QDir root(dir.path());
    for (const char* folder : {"tree/b/deep", "tree/a", "tree/empty", "outside"})
        ASSERT_TRUE(root.mkpath(QString::fromLatin1(folder)));
    const QByteArray base = QFile::encodeName(dir.path()) + '/';
    // Made out of order; a name that is not UTF-8 among them.
    const QList<QByteArray> files{"tree/z", "tree/b/deep/x", "tree/a/caf\xe9", "tree/b/1", "tree/a/notes"};
    for (const QByteArray& name : files)
        ASSERT_TRUE(pathtest::WriteNative(base + name, "plain " + name));
    ASSERT_TRUE(WriteFile(dir.filePath(QStringLiteral("tree/a/notes.bak")), "an older copy"));
    ASSERT_TRUE(WriteFile(dir.filePath(QStringLiteral("outside/secret")), "not below the tree"));
    ASSERT_EQ(::symlink("../outside/secret", (base + "tree/link").constData()), 0);
    ASSERT_EQ(::symlink("../outside", (base + "tree/folderlink").constData()), 0);
    ASSERT_EQ(::mkfifo((base + "tree/b/pipe").constData(), 0600), 0);

    const QProcessEnvironment english = InLanguage(NoDisplay(), QStringLiteral("C.UTF-8"));
    const ProgramResult encrypting = RunProgram({"--rc4", "-r", "tree"}, dir.path(), "k\n", english);
    EXPECT_EQ(encrypting.status, 0) << Show(encrypting.err);
    EXPECT_EQ(Show(encrypting.out), "tree/a/caf\xe9: encrypted; plain copy kept as tree/a/caf\xe9.bak\n"
                                    "tree/a/notes: encrypted; plain copy kept as tree/a/notes.bak\n"
                                    "tree/b/1: encrypted; plain copy kept as tree/b/1.bak\n"
                                    "tree/b/deep/x: encrypted; plain copy kept as tree/b/deep/x.bak\n"
                                    "tree/z: encrypted; plain copy kept as tree/z.bak\n");
    const std::string leftAlone = "ombrel: tree/a/notes.bak: backup copy of tree/a/notes, left alone\n"
                                  "ombrel: tree/b/pipe: not a regular file, left alone\n"
                                  "ombrel: tree/folderlink: symbolic link, not followed\n"
                                  "ombrel: tree/link: symbolic link, not followed\n";
    EXPECT_EQ(Show(encrypting.err), leftAlone + "ombrel: encrypted: 5, decrypted: 0, not done: 0\n");
    for (const QByteArray& name : files)
        EXPECT_EQ(pathtest::ReadNative(base + name), WindowRun("plain " + name, QStringLiteral("k")))
            << Show(name);
    EXPECT_EQ(ReadFile(dir.filePath(QStringLiteral("outside/secret"))), "not below the tree");

    // The backups it made stay plain: a second run decrypts the files alone.
    const ProgramResult decrypting =
        RunProgram({"--rc4", "--recursive", "tree/"}, dir.path(), "k\n", english);
    EXPECT_EQ(decrypting.status, 0) << Show(decrypting.err);
    EXPECT_EQ(Show(decrypting.out),
              "tree/a/caf\xe9: decrypted\ntree/a/notes: decrypted\ntree/b/1: decrypted\n"
              "tree/b/deep/x: decrypted\ntree/z: decrypted\n");
    for (const QByteArray& name : files) {
        EXPECT_EQ(pathtest::ReadNative(base + name), "plain " + name) << Show(name);
        EXPECT_EQ(pathtest::ReadNative(base + name + ".bak"), "plain " + name) << Show(name);
    }
}

TEST(Rc4Command, RecursiveGoesWithRc4Alone)
{
    QTemporaryDir dir;
    for (const QStringList& arguments : {QStringList{"-r", "."}, QStringList{"--view", "-r", "."},
                                         QStringList{"--edit", "--recursive", "."}}) {
        const ProgramResult result = RunProgram(arguments, dir.path());
        EXPECT_EQ(result.status, 2) << Show(result.err);
        EXPECT_TRUE(result.err.startsWith("ombrel: --recursive действует только с --rc4"))
            << Show(result.err);
    }
    EXPECT_EQ(RunProgram({"--md5", "-r", "."}, dir.path()).status, 1);
}

// A name after "--" is a file even when it looks like an option.
TEST(Rc4Command, NameThatLooksLikeAnOption)
{
    QTemporaryDir dir;
    const QByteArray plain = RandomBytes(50, 9);
    EXPECT_TRUE(WriteFile(dir.filePath(QStringLiteral("-x")), plain));
    const ProgramResult result = RunProgram({"--rc4", "--", "-x"}, dir.path(), "k\n");
    EXPECT_EQ(result.status, 0) << Show(result.err);
    EXPECT_EQ(ReadFile(dir.filePath(QStringLiteral("-x"))), WindowRun(plain, QStringLiteral("k")));
}

TEST(Rc4Command, KeyIsTheFirstLineOfAPipe)
{
    struct Case {
        QByteArray input;
        QString key;    // the key it gives, or
        QByteArray err; // why there is none
    };
    const std::vector<Case> cases = {
        {"key\n", "key", {}},
        {"key\r\n", "key", {}}, // a line from a Windows text file
        {"key", "key", {}},     // no line end at all
        {"key\nsecond line\n", "key", {}},
        {"ключ\n", "ключ", {}}, // UTF-8 in, the window's key bytes out
        {" spaced key \n", " spaced key ", {}},
        {"", {}, "ombrel: ключ не введён\n"},
        {"\n", {}, "ombrel: ключ пуст\n"},
        {"\xff\xfekey\n", {}, "ombrel: ключ не в кодировке UTF-8\n"},
    };
    const QByteArray plain = RandomBytes(500, 10);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input.toStdString());
        QTemporaryDir dir;
        EXPECT_TRUE(WriteFile(dir.filePath(QStringLiteral("f")), plain));
        const ProgramResult result = RunProgram({"--rc4", "f"}, dir.path(), c.input);
        if (c.err.isEmpty()) {
            EXPECT_EQ(result.status, 0) << Show(result.err);
            EXPECT_EQ(ReadFile(dir.filePath(QStringLiteral("f"))), WindowRun(plain, c.key));
        } else {
            EXPECT_EQ(result.status, 1);
            EXPECT_EQ(Show(result.err), Show(c.err));
            EXPECT_EQ(Show(result.out), "");
            EXPECT_EQ(ReadFile(dir.filePath(QStringLiteral("f"))), plain);
            EXPECT_EQ(Entries(dir.path()), QStringList{QStringLiteral("f")});
        }
    }
}

// The key is read whatever the named files are like when the run starts: a
// file that is not there yet may be there by the time its turn comes, and is
// then never encrypted under no key. Without a key, or with an empty one,
// nothing is touched.
TEST(Rc4Command, KeyIsReadEvenWhenNoFileIsThereYet)
{
    QTemporaryDir dir;
    for (const auto& [input, err] :
         std::vector<std::pair<QByteArray, QByteArray>>{{"", "ombrel: ключ не введён\n"},
                                                        {"\n", "ombrel: ключ пуст\n"},
                                                        {"\r\n", "ombrel: ключ пуст\n"}}) {
        const ProgramResult result = RunProgram({"--rc4", "missing", "."}, dir.path(), input);
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(Show(result.err), Show(err));
        EXPECT_EQ(Show(result.out), "");
        EXPECT_EQ(Entries(dir.path()), QStringList());
    }
    const ProgramResult result = RunProgram({"--rc4", "missing", "."}, dir.path(), "key\n");
    EXPECT_EQ(result.status, 1);
    // A folder is a folder, not a missing file.
    EXPECT_EQ(Show(result.err), "ombrel: missing: " + ProgramsReason(ENOENT) +
                                    "\nombrel: .: " + ProgramsReason(EISDIR) +
                                    "\nombrel: зашифровано: 0, расшифровано: 0, не обработано: 2\n");

    // The file comes while the program waits for the key.
    const QByteArray plain = RandomBytes(100, 13);
    QProcess process;
    process.setProgram(kProgram);
    process.setArguments({"--rc4", "--no-backup", "late"});
    process.setWorkingDirectory(dir.path());
    process.setProcessEnvironment(NoDisplay());
    process.start();
    ASSERT_TRUE(process.waitForStarted());
    ASSERT_TRUE(WriteFile(dir.filePath(QStringLiteral("late")), plain));
    process.write("key\n");
    process.closeWriteChannel();
    ASSERT_TRUE(process.waitForFinished());
    EXPECT_EQ(process.exitCode(), 0) << Show(process.readAllStandardError());
    EXPECT_EQ(ReadFile(dir.filePath(QStringLiteral("late"))), WindowRun(plain, QStringLiteral("key")));
}

// A file a killed run left half rewritten in place, with its journal in a
// state folder of the test's own.
struct HalfRewritten {
    QString path;
    QByteArray plain;
    QByteArray encrypted;
    QString state;
    QProcessEnvironment env;
};

HalfRewritten PlantHalfRewrite(const QTemporaryDir& dir)
{
    HalfRewritten half;
    half.path = dir.filePath(QStringLiteral("letter.txt"));
    half.plain = RandomBytes(900, 9);
    half.encrypted = WindowRun(half.plain, kKey);
    EXPECT_TRUE(WriteFile(half.path, half.encrypted.left(400) + half.plain.mid(400)));
    struct stat st {};
    EXPECT_EQ(::stat(QFile::encodeName(half.path).constData(), &st), 0);
    JournalRecord record;
    record.device = st.st_dev;
    record.inode = st.st_ino;
    record.sizeBefore = st.st_size;
    record.sizeAfter = half.encrypted.size();
    record.path = QFile::encodeName(half.path);
    record.content = half.encrypted;
    half.state = dir.filePath(QStringLiteral("state/ombrel"));
    EXPECT_TRUE(QDir().mkpath(half.state));
    EXPECT_EQ(::chmod(QFile::encodeName(half.state).constData(), 0700), 0);
    EXPECT_TRUE(WriteFile(half.state + QStringLiteral("/journal-Ab3dZ9"), JournalBytes(record), 0600));
    half.env = NoDisplay();
    half.env.insert(QStringLiteral("XDG_STATE_HOME"), dir.filePath(QStringLiteral("state")));
    return half;
}

// Nothing left in the state folder but, where a rewrite made it, the folder of
// the records of temporary files, empty.
QStringList LeftIn(const QString& state)
{
    QStringList left = Entries(state);
    if (left == QStringList{QStringLiteral("temporaries")})
        left = Entries(state + QStringLiteral("/temporaries"));
    return left;
}

QByteArray RestoredNote(const QString& path)
{
    return ("ombrel: файл «" + path + "» восстановлен после прерванной работы\n").toUtf8();
}

// ... is made whole before any file of the command line is looked at, and the
// program says so.
TEST(Rc4Command, WhatAKilledRunLeftIsFinishedFirstAndTold)
{
    QTemporaryDir dir;
    const HalfRewritten half = PlantHalfRewrite(dir);
    const ProgramResult result = RunProgram({QStringLiteral("--rc4"), QStringLiteral("letter.txt")},
                                            dir.path(), kKey.toUtf8() + '\n', half.env);
    EXPECT_EQ(result.status, 0) << Show(result.err);
    EXPECT_TRUE(result.err.startsWith(RestoredNote(half.path))) << Show(result.err);
    EXPECT_EQ(Show(result.out), "letter.txt: расшифрован\n");
    EXPECT_EQ(ReadFile(half.path), half.plain);
    EXPECT_EQ(LeftIn(half.state), QStringList());
}

// A digest too: of the whole file, never of the half-written one.
TEST(Rc4Command, ADigestIsOfTheFileAKilledRunLeftMadeWhole)
{
    QTemporaryDir dir;
    const HalfRewritten half = PlantHalfRewrite(dir);
    const ProgramResult result =
        RunProgram({QStringLiteral("--md5"), QStringLiteral("letter.txt")}, dir.path(), {}, half.env);
    EXPECT_EQ(result.status, 0) << Show(result.err);
    EXPECT_EQ(Show(result.err), Show(RestoredNote(half.path)));
    EXPECT_EQ(
        Show(result.out),
        Show(QCryptographicHash::hash(half.encrypted, QCryptographicHash::Md5).toHex() + "  letter.txt\n"));
    EXPECT_EQ(ReadFile(half.path), half.encrypted);
    EXPECT_EQ(LeftIn(half.state), QStringList());
}
