// ombrel --edit: an encrypted file changed in an editor on a pseudo-terminal.
// The editors are small shell scripts that log where they were given the text
// (its path, the file system, the folder's mode, whether they have the
// terminal), then append a line, leave the text alone or fail. The result is
// checked against OpenSSL's RC4 with the digit sums worked out here.
#include "AsNobody.h"
#include "FolderSnapshot.h"
#include "ProgramRun.h"
#include "Rc4TestSupport.h"
#include "SwapDevices.h"
#include "TerminalRun.h"

#include "TestFiles.h"
#include "WaitUntil.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <thread>

#include <linux/magic.h>
#include <sys/vfs.h>
#include <sys/wait.h>

namespace {

const QString kKey = QStringLiteral("тайный ключ");
const QByteArray kPrompt = "Ключ: ";
const QByteArray kAgain = "Ключ ещё раз: ";

QByteArray Encrypted(const QString& key, const QByteArray& plain)
{
    QStringEncoder encoder("windows-1251");
    return rc4test::ReferenceEncrypted(encoder(key), plain);
}

bool OnTmpfs(const QString& path)
{
    struct statfs fs {};
    return ::statfs(QFile::encodeName(path).constData(), &fs) == 0 && fs.f_type == TMPFS_MAGIC;
}

// What every test editor does first: logs what it was given.
const QByteArray kEditorStart = "#!/bin/sh\n"
                                "{ echo \"$1\"; stat -f -c %T \"$1\"; stat -c %a \"${1%/*}\";"
                                " [ -t 0 ] && [ -t 2 ] && echo terminal; } > \"$EDIT_LOG\"\n";

bool WaitForFile(const QString& path)
{
    return WaitUntil([&] { return QFileInfo::exists(path); });
}

// A folder of files on a disk (beside the build), a state folder, and a
// runtime folder on tmpfs, all the test's own; the editor is a script there.
class EditTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        ASSERT_TRUE(home_.isValid());
        if (!runtime_.isValid() || !OnTmpfs(runtime_.path()))
            GTEST_SKIP() << "no tmpfs at /dev/shm";
        env_ = NoDisplay();
        env_.insert(QStringLiteral("HOME"), home_.path());
        env_.insert(QStringLiteral("XDG_STATE_HOME"), home_.filePath(QStringLiteral("state")));
        env_.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime_.path());
        env_.insert(QStringLiteral("VISUAL"), editorPath());
        env_.insert(QStringLiteral("EDIT_LOG"), logPath());
        env_.insert(QStringLiteral("TARGET"), path(QStringLiteral("f")));
        env_.insert(QStringLiteral("READY"), readyPath());
    }

    QString path(const QString& name) const { return dir_.filePath(name); }
    // The editor and what it tells the test lie outside the folder of files.
    QString editorPath() const { return home_.filePath(QStringLiteral("editor")); }
    QString logPath() const { return home_.filePath(QStringLiteral("editor.log")); }
    QString readyPath() const { return home_.filePath(QStringLiteral("ready")); }
    QString stateFolder() const { return home_.filePath(QStringLiteral("state/ombrel")); }

    void setEditor(const QByteArray& body)
    {
        QFile::remove(logPath());
        ASSERT_TRUE(WriteFile(editorPath(), kEditorStart + body, 0755));
    }

    // What the editor logged: the text's path, its file system, the
    // folder's mode, "terminal".
    QStringList editorLog() const
    {
        if (!QFileInfo::exists(logPath()))
            return {};
        return QString::fromUtf8(ReadFile(logPath())).split('\n', Qt::SkipEmptyParts);
    }
    QString textPath() const { return editorLog().value(0); }
    QString textFolder() const { return QFileInfo(textPath()).path(); }

    QStringList records() const
    {
        return QDir(stateFolder()).entryList({QStringLiteral("memory-folder-*")}, QDir::Files | QDir::Hidden);
    }

    // The lines of the write watch's log (watch.log) that break the rule: a
    // write of the text anywhere but on a memory file system, or a file
    // opened for writing on a disk that is not one of the run's own. Paths
    // that hold one of alsoAllowed are let pass too.
    QStringList diskWrites(const QStringList& alsoAllowed = {}) const
    {
        QStringList found;
        const QString dir = dir_.path() + '/';
        const QString state = stateFolder();
        for (const QString& line :
             QString::fromUtf8(ReadFile(path("watch.log"))).split('\n', Qt::SkipEmptyParts)) {
            const QStringList parts = line.split('\t');
            if (parts.size() != 3)
                continue;
            bool ok = false;
            const unsigned long type = parts[1].toULong(&ok, 16);
            const bool memory = type == TMPFS_MAGIC || type == DEVPTS_SUPER_MAGIC || type == PIPEFS_MAGIC ||
                                type == SOCKFS_MAGIC;
            if (memory)
                continue;
            if (parts[0] == "text")
                found << line;
            // The encrypted file (opened for writing, never written to), its
            // new content, made unnamed in its folder or beside it; the
            // record of the text's folder; the tests' own logs.
            else if (!(parts[2] == dir_.path() || parts[2] == "f" || parts[2] == path("f") ||
                       parts[2].startsWith(dir + ".f.") || parts[2] == state ||
                       parts[2].startsWith(state + '/') || parts[2] == logPath() ||
                       parts[2] == path("watch.log") ||
                       std::any_of(alsoAllowed.begin(), alsoAllowed.end(),
                                   [&](const QString& allowed) { return parts[2].contains(allowed); })))
                found << line;
        }
        return found;
    }

    // Runs ombrel with arguments on a terminal, answers the key prompts, and
    // waits for it to end; returns the wait status.
    int edit(const QStringList& arguments, const QString& key = kKey, bool twice = false)
    {
        TerminalRun terminal(arguments, dir_.path(), env_);
        EXPECT_TRUE(terminal.waitFor(kPrompt)) << Show(terminal.seen());
        EXPECT_FALSE(terminal.echoing());
        terminal.type(key.toUtf8() + '\n');
        if (twice) {
            EXPECT_TRUE(terminal.waitFor(kAgain)) << Show(terminal.seen());
            terminal.type(key.toUtf8() + '\n');
        }
        const int status = terminal.finish();
        seen_ = terminal.seen();
        return status;
    }

    // Everything the run may leave behind is gone: the text's folder, the
    // runtime folder's contents, the records.
    void expectNothingLeft() const
    {
        if (!textPath().isEmpty()) {
            EXPECT_FALSE(QFileInfo::exists(textFolder())) << textFolder().toStdString();
        }
        EXPECT_EQ(Entries(runtime_.path()), QStringList());
        EXPECT_EQ(records(), QStringList());
    }

    QTemporaryDir dir_{NobodysDiskFolder("edit")};
    QTemporaryDir home_{NobodysDiskFolder("home")};
    QTemporaryDir runtime_{QStringLiteral("/dev/shm/ombrel-test-XXXXXX")};
    QProcessEnvironment env_;
    QByteArray seen_;
};

int ExitCode(int status)
{
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace

TEST_F(EditTest, WhatTheEditorLeavesDecidesWhetherTheFileIsReplaced)
{
    const QByteArray plain = "first line\nвторая строка\n" + RandomBytes(2000, 1);
    struct Case {
        const char* name;
        QByteArray editor;
        QByteArray after; // the plain text the file holds after; empty: as before
        int status;
        QByteArray said;
    };
    const std::vector<Case> cases = {
        {"appends", "printf 'added line\\n' >> \"$1\"\n", plain + "added line\n", 0, "f: зашифрован"},
        // As editors that write a new file and rename it over the old one.
        {"replaces", "{ cat \"$1\"; echo new; } > \"$1.swp\" && mv \"$1.swp\" \"$1\"\n", plain + "new\n", 0,
         "f: зашифрован"},
        {"empties", ": > \"$1\"\n", "", 0, "f: зашифрован"},
        // The texts are compared, not their lengths.
        {"changes a byte, keeping the length", "printf X | dd of=\"$1\" bs=1 conv=notrunc 2>/dev/null\n",
         "X" + plain.mid(1), 0, "f: зашифрован"},
        // As long as a text may be.
        {"grows to 512 KiB exactly", "head -c 524288 /dev/zero | tr '\\0' a > \"$1\"\n",
         QByteArray(524288, 'a'), 0, "f: зашифрован"},
        {"leaves", "touch \"$1\"\n", {}, 0, "ombrel: f: текст не изменён"},
        {"fails",
         "printf 'x\\n' >> \"$1\"; exit 1\n",
         {},
         1,
         "ombrel: f: редактор " + QFile::encodeName(editorPath()) + " завершился с кодом 1; файл не изменён"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray before = Encrypted(kKey, plain);
        ASSERT_TRUE(WriteFile(path("f"), before));
        setEditor(c.editor);
        const QString untouched = FolderSnapshot(dir_.path());

        const int status = edit({"--edit", "f"});
        EXPECT_EQ(ExitCode(status), c.status) << Show(seen_);
        EXPECT_TRUE(seen_.contains(c.said)) << Show(seen_);
        EXPECT_EQ(editorLog().mid(1), (QStringList{"tmpfs", "700", "terminal"}));
        EXPECT_TRUE(textPath().startsWith(runtime_.path() + "/")) << textPath().toStdString();
        if (c.after.isNull()) {
            EXPECT_EQ(FolderSnapshot(dir_.path()).toStdString(), untouched.toStdString());
        } else {
            EXPECT_EQ(ReadFile(path("f")), Encrypted(kKey, c.after));
        }
        // No backup: the file was never plain on the disk.
        EXPECT_EQ(Entries(dir_.path()), QStringList{"f"});
        expectNothingLeft();
    }
}

TEST_F(EditTest, NewFileIsWrittenOnlyWhenTheEditorSavedSomething)
{
    setEditor("printf 'новый текст\\n' >> \"$1\"\n");
    EXPECT_EQ(ExitCode(edit({"--edit", "--new", "f"}, kKey, true)), 0) << Show(seen_);
    EXPECT_EQ(ReadFile(path("f")), Encrypted(kKey, "новый текст\n"));
    EXPECT_EQ(editorLog().mid(1), (QStringList{"tmpfs", "700", "terminal"}));
    expectNothingLeft();

    // An existing file is never made anew.
    const QByteArray made = ReadFile(path("f"));
    {
        TerminalRun again({"--edit", "--new", "f"}, dir_.path(), env_);
        EXPECT_EQ(ExitCode(again.finish()), 1);
        EXPECT_TRUE(again.seen().contains("ombrel: f: файл уже существует")) << Show(again.seen());
    }
    EXPECT_EQ(ReadFile(path("f")), made);

    setEditor(":\n");
    EXPECT_EQ(ExitCode(edit({"--edit", "--new", "g"}, kKey, true)), 0) << Show(seen_);
    EXPECT_TRUE(seen_.contains("g: ничего не сохранено, файл не создан")) << Show(seen_);
    EXPECT_FALSE(QFileInfo::exists(path("g")));
    expectNothingLeft();
}

// Where the swap may take the text to a disk in the clear, the run says so,
// once, before the key is asked for; where it may not, nothing is said.
TEST_F(EditTest, SaysOnceWhenTheSwapIsNotEncrypted)
{
    ASSERT_TRUE(WriteFile(path("f"), Encrypted(kKey, "text\n")));
    setEditor("printf 'x\\n' >> \"$1\"\n");
    EXPECT_EQ(ExitCode(edit({"--edit", "f"})), 0) << Show(seen_);
    const QStringList swaps = UnencryptedSwap();
    const QByteArray said = "подкачка не зашифрована (" + swaps.join(QStringLiteral(", ")).toUtf8() + ")";
    EXPECT_EQ(seen_.count(said), swaps.isEmpty() ? 0 : 1) << Show(seen_);
    EXPECT_EQ(seen_.count("подкачка"), swaps.isEmpty() ? 0 : 1) << Show(seen_);
    if (!swaps.isEmpty()) {
        EXPECT_LT(seen_.indexOf(said), seen_.indexOf(kPrompt));
    }
}

TEST_F(EditTest, RefusalsStartNoEditor)
{
    setEditor("printf 'x\\n' >> \"$1\"\n");
    ASSERT_TRUE(WriteFile(path("f"), Encrypted(QStringLiteral("другой"), "text")));
    ASSERT_TRUE(WriteFile(path("plain"), "not encrypted\n"));
    const QString before = FolderSnapshot(dir_.path());

    EXPECT_EQ(ExitCode(edit({"--edit", "f"})), 1);
    EXPECT_TRUE(seen_.contains("ombrel: f: неверный ключ")) << Show(seen_);
    EXPECT_EQ(ExitCode(edit({"--edit", "plain"})), 1);
    EXPECT_TRUE(seen_.contains("ombrel: plain: файл не зашифрован; сначала зашифруйте его: ombrel --rc4"))
        << Show(seen_);
    // A key from a pipe: the editor would have no terminal.
    const ProgramResult piped = RunProgram({"--edit", "f"}, dir_.path(), "другой\n", env_);
    EXPECT_EQ(piped.status, 1);
    EXPECT_TRUE(piped.err.contains("f: ключ для --edit вводится только с терминала")) << Show(piped.err);

    EXPECT_TRUE(editorLog().isEmpty());
    EXPECT_EQ(FolderSnapshot(dir_.path()).toStdString(), before.toStdString());
    expectNothingLeft();
}

// A runtime folder on a disk is passed over for /dev/shm. (With neither on
// tmpfs nothing is edited: the folder's own tests show that refusal.)
TEST_F(EditTest, ARuntimeFolderOnADiskIsPassedOver)
{
    env_.insert(QStringLiteral("XDG_RUNTIME_DIR"), home_.path());
    setEditor("printf 'x\\n' >> \"$1\"\n");
    ASSERT_TRUE(WriteFile(path("f"), Encrypted(kKey, "text")));
    EXPECT_EQ(ExitCode(edit({"--edit", "f"})), 0) << Show(seen_);
    EXPECT_TRUE(textPath().startsWith("/dev/shm/ombrel-edit-")) << textPath().toStdString();
    EXPECT_FALSE(QFileInfo::exists(textFolder()));
}

TEST_F(EditTest, AChangeMadeMeanwhileIsKeptAndSoIsTheEditedText)
{
    const QByteArray plain = "the text\n";
    ASSERT_TRUE(WriteFile(path("f"), Encrypted(kKey, plain)));
    setEditor("printf 'edited\\n' >> \"$1\"; printf 'changed by another program' > \"$TARGET\"\n");

    EXPECT_EQ(ExitCode(edit({"--edit", "f"})), 1) << Show(seen_);
    EXPECT_EQ(ReadFile(path("f")), "changed by another program");
    const QByteArray named = "изменённый текст сохранён в памяти: " + QFile::encodeName(textPath());
    EXPECT_TRUE(seen_.contains(named)) << Show(seen_);
    EXPECT_EQ(ReadFile(textPath()), plain + "edited\n");
    EXPECT_EQ(Entries(textFolder()), QStringList{"f"});
    EXPECT_EQ(records(), QStringList());

    // Kept for the user: the next run leaves it alone.
    EXPECT_EQ(RunProgram({"--view", "f"}, dir_.path(), kKey.toUtf8() + '\n', env_).status, 1);
    EXPECT_EQ(ReadFile(textPath()), plain + "edited\n");
}

// Where the editor's process tree and the program write, watched by a
// preloaded library: the plain text goes to tmpfs alone, and every file
// opened for writing on a disk is the encrypted file's or the state folder's.
TEST_F(EditTest, NoPlainTextReachesADisk)
{
    struct statfs fs {};
    ASSERT_EQ(::statfs(QFile::encodeName(dir_.path()).constData(), &fs), 0);
    if (fs.f_type == TMPFS_MAGIC)
        GTEST_SKIP() << "the build folder is on tmpfs: no disk to watch";
    const QByteArray sentinel = "SENTINEL-PLAIN-TEXT-7c1f";
    const QByteArray plain = "secret: " + sentinel + "\n";
    env_.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(OMBREL_WRITE_WATCH));
    env_.insert(QStringLiteral("OMBREL_WATCH_TEXT"), QString::fromLatin1(sentinel));
    env_.insert(QStringLiteral("OMBREL_WATCH_LOG"), path("watch.log"));
    env_.insert(QStringLiteral("DISK_COPY"), path("copy"));
    QString asan = env_.value(QStringLiteral("ASAN_OPTIONS"));
    env_.insert(QStringLiteral("ASAN_OPTIONS"),
                asan + (asan.isEmpty() ? "" : ":") + "verify_asan_link_order=0");

    const auto faults = [&]() { return diskWrites(); };

    struct Case {
        const char* name;
        QByteArray editor;
        bool leaks;
    };
    const std::vector<Case> cases = {
        {"edits in place", "{ cat \"$1\"; echo more; } > \"$1.new\" && mv \"$1.new\" \"$1\"\n", false},
        // The watch itself, shown to see a copy on the disk.
        {"copies to the disk", "cat \"$1\" > \"$DISK_COPY\"; echo more >> \"$1\"\n", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(path("watch.log"));
        QFile::remove(path("copy"));
        ASSERT_TRUE(WriteFile(path("f"), Encrypted(kKey, plain)));
        setEditor(c.editor);
        EXPECT_EQ(ExitCode(edit({"--edit", "f"})), 0) << Show(seen_);
        EXPECT_EQ(ReadFile(path("f")), Encrypted(kKey, plain + "more\n"));
        const QByteArray log = ReadFile(path("watch.log"));
        // The program's own write of the text into its folder, at least.
        EXPECT_TRUE(log.contains("text\t" + QByteArray::number(TMPFS_MAGIC, 16))) << Show(log);
        EXPECT_EQ(!faults().isEmpty(), c.leaks) << faults().join('\n').toStdString() << "\n" << Show(log);
        expectNothingLeft();
    }
}

// The editors people use, scripted on the terminal as a user would use them
// (a search, a yanked line, a line typed, the text saved), each with a
// configuration that keeps its own files in the home folder, on the disk:
// vim's undo files, backups and viminfo, nano's histories and backups,
// emacs's backups, auto-saves, recentf, savehist and saveplace. Started by
// the program, none writes anywhere but tmpfs, and the home folder stays as
// it was. Emacs compiles its own libraries into its cache meanwhile: code,
// never the text.
TEST_F(EditTest, TheEditorsPeopleUseKeepTheirOwnFilesOffTheDisk)
{
    struct statfs fs {};
    ASSERT_EQ(::statfs(QFile::encodeName(dir_.path()).constData(), &fs), 0);
    if (fs.f_type == TMPFS_MAGIC)
        GTEST_SKIP() << "the build folder is on tmpfs: no disk to watch";
    const QString user = home_.filePath(QStringLiteral("user"));
    struct Step {
        QByteArray waitFor; // before the keys, unless empty
        QByteArray keys;
    };
    struct Case {
        const char* program;
        const char* configName;
        QByteArray config;
        std::vector<Step> steps;
        QStringList alsoAllowed;
    };
    const QByteArray home = QFile::encodeName(user);
    const std::vector<Case> cases = {
        {"vim",
         ".vimrc",
         "set undofile undodir=" + home + "/undo backup backupdir=" + home + "/backup\n",
         {{"SENTINEL", "yyp/SENTINEL\rGoadded SENTINEL two\x1b"}, {"", ":wq\r"}},
         {}},
        {"nano",
         ".nanorc",
         "set historylog\nset positionlog\nset backup\nset backupdir \"" + home + "/backup\"\n",
         {{"SENTINEL", "\x17SENTINEL\r"}, {"", "added SENTINEL two\x0f"}, {"", "\r"}, {"", "\x18"}},
         {}},
        {"emacs",
         ".emacs",
         "(savehist-mode 1)\n(recentf-mode 1)\n(save-place-mode 1)\n"
         "(setq backup-directory-alist '((\".\" . \"" +
             home + "/backup\")))\n(setq auto-save-file-name-transforms '((\".*\" \"" + home + "/\" t)))\n",
         {{"SENTINEL", "\x13SENTINEL\r"}, {"", "added SENTINEL two\x18\x13"}, {"Wrote", "\x18\x03"}},
         {user + "/.emacs.d/eln-cache/", QStringLiteral("/emacs-async-comp-"), QStringLiteral("/jka-com")}},
    };
    const QByteArray plain = "SENTINEL-PLAIN-TEXT line one\n";
    env_.insert(QStringLiteral("HOME"), user);
    env_.insert(QStringLiteral("TERM"), QStringLiteral("xterm"));
    env_.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(OMBREL_WRITE_WATCH));
    env_.insert(QStringLiteral("OMBREL_WATCH_TEXT"), QStringLiteral("SENTINEL"));
    env_.insert(QStringLiteral("OMBREL_WATCH_LOG"), path("watch.log"));
    QString asan = env_.value(QStringLiteral("ASAN_OPTIONS"));
    env_.insert(QStringLiteral("ASAN_OPTIONS"),
                asan + (asan.isEmpty() ? "" : ":") + "verify_asan_link_order=0");
    // What the editor's compiled cache is let change in the home folder.
    const auto snapshot = [&]() {
        QStringList kept;
        for (const QString& line : FolderSnapshot(user).split('\n'))
            if (!line.startsWith(QStringLiteral("/.emacs.d ")) &&
                !line.startsWith(QStringLiteral("/.emacs.d/eln-cache")))
                kept << line;
        return kept;
    };
    // As an ordinary user: nano takes root's home from the password file, not
    // from HOME.
    const QString ombrel = ProgramForNobody(home_.filePath(QStringLiteral("bin")));
    const QStringList asNobody = NobodyPrefix();
    const QStringList arguments = asNobody.isEmpty() ? QStringList{"--edit", "f"}
                                                     : asNobody.mid(1) + QStringList{ombrel, "--edit", "f"};
    const QString started =
        asNobody.isEmpty() ? kProgram : QStandardPaths::findExecutable(QStringLiteral("setpriv"));
    if (started.isEmpty())
        GTEST_SKIP() << "no setpriv to run the editors as nobody";
    int tried = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program);
        const QString program = QStandardPaths::findExecutable(QString::fromLatin1(c.program));
        if (program.isEmpty())
            continue;
        ++tried;
        QDir(user).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(user + "/undo") && QDir().mkpath(user + "/backup"));
        ASSERT_TRUE(WriteFile(user + '/' + c.configName, c.config));
        QFile::remove(path("watch.log"));
        ASSERT_TRUE(WriteFile(path("f"), Encrypted(kKey, plain)));
        for (const QString& folder : {dir_.path(), home_.path(), runtime_.path()})
            ASSERT_TRUE(GiveToNobody(folder)) << folder.toStdString();
        env_.insert(QStringLiteral("VISUAL"), program);
        const QStringList before = snapshot();
        {
            TerminalRun terminal(arguments, dir_.path(), env_, started);
            ASSERT_TRUE(terminal.waitFor(kPrompt)) << Show(terminal.seen());
            terminal.type(kKey.toUtf8() + '\n');
            for (const Step& step : c.steps) {
                if (!step.waitFor.isEmpty()) {
                    ASSERT_TRUE(terminal.waitFor(step.waitFor)) << Show(terminal.seen());
                }
                // Each key sequence on its own, as typed; nano's prompts are in
                // the user's language, so the steps that follow them wait a
                // moment instead.
                std::this_thread::sleep_for(std::chrono::milliseconds(400));
                terminal.type(step.keys);
            }
            EXPECT_EQ(ExitCode(terminal.finish()), 0) << Show(terminal.seen());
        }
        const ProgramResult shown = RunProgram({"--view", "f"}, dir_.path(), kKey.toUtf8() + '\n', env_);
        EXPECT_TRUE(shown.out.contains("added SENTINEL two")) << Show(shown.out) << Show(shown.err);
        EXPECT_EQ(diskWrites(c.alsoAllowed).join(QLatin1Char('\n')).toStdString(), "")
            << Show(ReadFile(path("watch.log")));
        EXPECT_EQ(snapshot(), before);
        expectNothingLeft();
    }
    if (tried == 0)
        GTEST_SKIP() << "none of vim, nano and emacs is installed";
}

// Killed while the editor has the text, or at any moment after: the file is
// the old one or the new one, and the next run removes the text's folder.
TEST_F(EditTest, KilledRunsLeaveTheFileWholeAndTheNextRunRemovesTheText)
{
    const QByteArray plain = RandomBytes(100000, 2);
    const QByteArray old = Encrypted(kKey, plain);
    const QByteArray edited = Encrypted(kKey, plain + "added\n");
    // -1: while the editor is still open; otherwise so many milliseconds after
    // it has ended.
    for (int delay : {-1, 0, 1, 2, 5, 10, 50}) {
        SCOPED_TRACE(delay);
        ASSERT_TRUE(WriteFile(path("f"), old));
        QFile::remove(readyPath());
        setEditor(
            delay < 0
                ? "printf 'added\\n' >> \"$1\"; echo $$ > \"$READY.pid\"; mv \"$READY.pid\" \"$READY\"; "
                  "exec sleep 30\n"
                : "printf 'added\\n' >> \"$1\"; : > \"$READY\"\n");
        {
            TerminalRun terminal({"--edit", "f"}, dir_.path(), env_);
            ASSERT_TRUE(terminal.waitFor(kPrompt)) << Show(terminal.seen());
            terminal.type(kKey.toUtf8() + '\n');
            ASSERT_TRUE(WaitForFile(readyPath()));
            if (delay > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(delay));
            const int status = terminal.kill(SIGKILL);
            EXPECT_TRUE(WIFSIGNALED(status) || ExitCode(status) == 0);
            if (delay < 0) {
                const pid_t editor = ReadFile(readyPath()).trimmed().toInt();
                ASSERT_GT(editor, 0);
                ::kill(editor, SIGKILL);
                EXPECT_EQ(ReadFile(path("f")), old);
                EXPECT_TRUE(QFileInfo::exists(textPath()));
                EXPECT_EQ(records().size(), 1);
            }
        }
        const QByteArray now = ReadFile(path("f"));
        EXPECT_TRUE(now == old || now == edited);
        const bool left = QFileInfo::exists(textFolder());
        const ProgramResult next = RunProgram({"--view", "f"}, dir_.path(), kKey.toUtf8() + '\n', env_);
        EXPECT_EQ(next.status, 0) << Show(next.err);
        EXPECT_EQ(next.out, now == old ? plain : plain + "added\n");
        if (left) {
            EXPECT_TRUE(next.err.contains("удалена папка с открытым текстом, оставленная прерванным "
                                          "редактированием: " +
                                          QFile::encodeName(textFolder())))
                << Show(next.err);
        }
        expectNothingLeft();
    }
}

// A termination request while the editor is open is passed on to it; the file
// stays as it was, the text goes, and the program ends by the signal.
TEST_F(EditTest, TerminationWhileEditingEndsTheEditorAndReplacesNothing)
{
    const QByteArray before = Encrypted(kKey, "text\n");
    ASSERT_TRUE(WriteFile(path("f"), before));
    // exec: the shell that runs $VISUAL gives way to the script, which is
    // then the one that gets the signal.
    env_.insert(QStringLiteral("VISUAL"), "exec " + editorPath());
    setEditor("printf 'added\\n' >> \"$1\"; trap 'kill $!; exit 3' TERM; sleep 30 & : > \"$READY\"; wait\n");

    TerminalRun terminal({"--edit", "f"}, dir_.path(), env_);
    ASSERT_TRUE(terminal.waitFor(kPrompt)) << Show(terminal.seen());
    terminal.type(kKey.toUtf8() + '\n');
    ASSERT_TRUE(WaitForFile(readyPath()));
    ::kill(terminal.pid(), SIGTERM);
    const int status = terminal.finish();
    ASSERT_TRUE(WIFSIGNALED(status)) << Show(terminal.seen());
    EXPECT_EQ(WTERMSIG(status), SIGTERM);
    EXPECT_EQ(ReadFile(path("f")), before);
    expectNothingLeft();
}

// The editor has the terminal: what is typed goes to it, and Ctrl+C too,
// which ends the editor and not the program.
TEST_F(EditTest, TheEditorGetsTheTerminal)
{
    const QByteArray before = Encrypted(kKey, "text\n");
    ASSERT_TRUE(WriteFile(path("f"), before));
    setEditor("echo 'EDITOR READY'; read line; printf '%s\\n' \"$line\" >> \"$1\"\n");
    {
        TerminalRun terminal({"--edit", "f"}, dir_.path(), env_);
        ASSERT_TRUE(terminal.waitFor(kPrompt)) << Show(terminal.seen());
        terminal.type(kKey.toUtf8() + '\n');
        ASSERT_TRUE(terminal.waitFor("EDITOR READY")) << Show(terminal.seen());
        EXPECT_TRUE(terminal.echoing());
        terminal.type("typed in the editor\n");
        EXPECT_EQ(ExitCode(terminal.finish()), 0) << Show(terminal.seen());
        EXPECT_FALSE(terminal.seen().contains(kKey.toUtf8()));
    }
    EXPECT_EQ(ReadFile(path("f")), Encrypted(kKey, "text\ntyped in the editor\n"));
    expectNothingLeft();

    ASSERT_TRUE(WriteFile(path("f"), before));
    {
        TerminalRun terminal({"--edit", "f"}, dir_.path(), env_);
        ASSERT_TRUE(terminal.waitFor(kPrompt)) << Show(terminal.seen());
        terminal.type(kKey.toUtf8() + '\n');
        ASSERT_TRUE(terminal.waitFor("EDITOR READY")) << Show(terminal.seen());
        terminal.type("half a line\x03");
        const int status = terminal.finish();
        EXPECT_EQ(ExitCode(status), 1) << Show(terminal.seen());
        EXPECT_TRUE(terminal.seen().contains("файл не изменён")) << Show(terminal.seen());
    }
    EXPECT_EQ(ReadFile(path("f")), before);
    expectNothingLeft();
}

// Ctrl+C at the key prompt: nothing made, the terminal echoes again, and the
// program ends by the signal.
TEST_F(EditTest, InterruptAtThePromptMakesNothing)
{
    const QByteArray before = Encrypted(kKey, "text\n");
    ASSERT_TRUE(WriteFile(path("f"), before));
    setEditor("printf 'x\\n' >> \"$1\"\n");
    TerminalRun terminal({"--edit", "f"}, dir_.path(), env_);
    ASSERT_TRUE(terminal.waitFor(kPrompt)) << Show(terminal.seen());
    ASSERT_FALSE(terminal.echoing());
    terminal.type("тай\x03");
    const int status = terminal.finish();
    ASSERT_TRUE(WIFSIGNALED(status)) << Show(terminal.seen());
    EXPECT_EQ(WTERMSIG(status), SIGINT);
    EXPECT_TRUE(terminal.echoing());
    EXPECT_EQ(ReadFile(path("f")), before);
    EXPECT_TRUE(editorLog().isEmpty());
    expectNothingLeft();
}
