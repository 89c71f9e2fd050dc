// What every tool answers: --help, --version, usage errors with status 2, and
// no display needed for any of it.
#include "ProgramRun.h"

#include "CommandLine.h"
#include "TestFiles.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <optional>
#include <vector>

// Starts the built program as a child process with given arguments, folder, standard input and
// environment, and compares its exit status, output and error text; WindowRequest alone is called
// in the test's own process. Runs that need a known language or no display get their environment
// from InLanguage(NoDisplay(), ...), with single variables then inserted over it. Where a command
// must be refused, the input files exist and are compared afterwards, so that a refusal that still
// wrote something is noticed.
TEST(CommandLine, HelpNamesEveryOption)
{
    QTemporaryDir dir;
    for (const char* help : {"--help", "-h"}) {
        const ProgramResult result = RunProgram({help}, dir.path());
        EXPECT_EQ(result.status, 0);
        // Option names are spelled alike in both languages, so this search does not depend on the
        // locale the program runs in.
        for (const char* option :
             {"--md5", "--check", "--rc4", "--no-backup", "--version", "--binary", "--text", "--tag",
              "--zero", "--quiet", "--status", "--warn", "--strict", "--ignore-missing", "--jobs"})
            EXPECT_TRUE(result.out.contains(option)) << option << " in " << Show(result.out);
        EXPECT_EQ(Show(result.err), "");
    }
}

TEST(CommandLine, Version)
{
    QTemporaryDir dir;
    // The whole text is compared, so the language is pinned to the C locale. Runs that pass no
    // environment answer in Russian, as the usage-error test expects.
    const ProgramResult result =
        RunProgram({"--version"}, dir.path(), {}, InLanguage(NoDisplay(), QStringLiteral("C")));
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(Show(result.out),
              "ombrel 1.0\n"
              "Copyright (C) 2026 The Ombrel developers.\n"
              "License GPLv3+: GNU GPL version 3 or later <https://gnu.org/licenses/gpl.html>.\n"
              "This is free software: you are free to change and redistribute it.\n"
              "There is NO WARRANTY, to the extent permitted by law.\n");
    EXPECT_EQ(Show(result.err), "");
}

// A wrong command line exits 2, or 1 as md5sum does when it asks for one of
// md5sum's modes.
TEST(CommandLine, UsageErrorsExitTwoAndTouchNothing)
{
    // The status follows the mode and not the mistake: a line that holds --md5, --check or -c
    // exits 1, every other one 2. So '--bogus f' gives 2, while '--md5 --bogus f' gives 1. The
    // three job-count rows cover a number below the lowest allowed, a word that is no number, and
    // a missing value.
    const std::vector<std::pair<QStringList, int>> cases = {
        {{"--bogus"}, 2},
        {{"--bogus", "f"}, 2},
        {{"--no-backup", "f"}, 2},
        {{"--rc4"}, 2},
        {{"f", "g"}, 2}, // the window takes one file
        {{"-b", "f"}, 2},
        {{"--rc4", "--tag", "f"}, 2},
        {{"--rc4", "-j", "2", "f"}, 2},
        {{"--md5", "--rc4", "f"}, 1},
        {{"--check", "--rc4", "f"}, 1},
        {{"--md5", "--no-backup", "f"}, 1},
        {{"--md5", "--bogus", "f"}, 1},
        {{"-c", "--tag", "f"}, 1},
        {{"--md5", "-j", "0", "f"}, 1},
        {{"--md5", "-j", "many", "f"}, 1},
        {{"--md5", "--jobs"}, 1},
    };
    for (const auto& [arguments, status] : cases) {
        SCOPED_TRACE(arguments.join(' ').toStdString());
        // A new folder for each case, so that a case that did change a file cannot spoil the next
        // one.
        QTemporaryDir dir;
        const QByteArray plain = RandomBytes(40, 12);
        // Both files that the cases name exist, so a refusal comes from the command line itself
        // and not from a missing file.
        for (const char* name : {"f", "g"}) {
            QFile file(dir.filePath(QString::fromLatin1(name)));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(plain);
        }
        // A key waits on standard input. Should an --rc4 line start a run after all, it has what
        // it needs to rewrite f, and the file checks below catch it; without a key it might stop
        // early and hide the mistake.
        const ProgramResult result = RunProgram(arguments, dir.path(), "key\n");
        EXPECT_EQ(result.status, status);
        EXPECT_EQ(Show(result.out), "");
        EXPECT_TRUE(result.err.startsWith("ombrel: ")) << Show(result.err);
        EXPECT_TRUE(result.err.endsWith("ombrel: подробнее: ombrel --help\n")) << Show(result.err);
        EXPECT_EQ(ReadFile(dir.filePath(QStringLiteral("f"))), plain);
        // A backup or temporary file would add a name here even where f itself is intact.
        EXPECT_EQ(Entries(dir.path()), (QStringList{"f", "g"}));
    }
}

// A display that is not there, and Qt told to use X: the window could not
// open, and the command line does not care.
TEST(CommandLine, RunsWithoutADisplay)
{
    QTemporaryDir dir;
    ASSERT_TRUE(WriteFile(dir.filePath(QStringLiteral("abc")), "abc"));

    // The result to expect without any special environment: the MD5 of the three bytes "abc", with
    // no newline after them, as md5sum prints it, with two spaces before the name.
    const ProgramResult plain = RunProgram({"--md5", "abc"}, dir.path());
    EXPECT_EQ(plain.status, 0) << Show(plain.err);
    EXPECT_EQ(Show(plain.out), "900150983cd24fb0d6963f7d28e17f72  abc\n");

    QProcessEnvironment env = InLanguage(NoDisplay(), QStringLiteral("C"));
    // The test counts on no X server answering at this number. DISPLAY has to be set to something,
    // because the program notices a missing one by itself before Qt gets to try.
    env.insert(QStringLiteral("DISPLAY"), QStringLiteral(":64999"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    // One digest run, the help, two usage errors, and --md5 with no file and an empty standard
    // input, which exits 0 where --rc4 without a file exits 2.
    const std::vector<std::pair<QStringList, int>> cases = {
        {{"--md5", "abc"}, 0}, {{"--help"}, 0}, {{"--bogus"}, 2}, {{"a", "b"}, 2}, {{"--md5", "-z"}, 0}};
    for (const auto& [arguments, status] : cases) {
        SCOPED_TRACE(arguments.join(' ').toStdString());
        const ProgramResult result = RunProgram(arguments, dir.path(), {}, env);
        EXPECT_EQ(result.status, status) << Show(result.err);
        // Two of the cases do write to the error stream, so it is searched for signs of Qt's
        // attempt to reach a display instead of being required empty.
        EXPECT_FALSE(result.err.contains("display")) << Show(result.err);
        EXPECT_FALSE(result.err.contains("xcb")) << Show(result.err);
    }
    // The same environment does stop the window: the checks above could fail.
    const ProgramResult window = RunProgram({"abc"}, dir.path(), {}, env);
    EXPECT_EQ(window.status, 1);
    EXPECT_TRUE(window.err.contains("no display found")) << Show(window.err);
}

// The window where there is none to show it: one line that says so and where
// the command line is, status 1, never Qt's abort. Without any display in the
// environment the program knows before it loads the window's library; with
// one that does not answer, Qt finds out, and the library says the same.
TEST(CommandLine, WindowWithoutADisplaySaysSo)
{
    QTemporaryDir dir;
    ASSERT_TRUE(WriteFile(dir.filePath(QStringLiteral("abc")), "abc"));

    // Each environment builds on the one before: no display at all, then Qt told to use X but
    // still without DISPLAY, then a DISPLAY that nothing answers. Only the last one gives Qt a
    // server to try.
    const QProcessEnvironment none = InLanguage(NoDisplay(), QStringLiteral("C"));
    QProcessEnvironment xcb = none;
    xcb.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    QProcessEnvironment silent = xcb;
    silent.insert(QStringLiteral("DISPLAY"), QStringLiteral(":64999"));
    const QByteArray line = "ombrel: no display found; 'ombrel --help' lists the command-line modes\n";
    for (const QProcessEnvironment& env : {none, xcb, silent}) {
        for (const QStringList& arguments : {QStringList{}, QStringList{"abc"}, QStringList{"--", "abc"}}) {
            SCOPED_TRACE((env.value(QStringLiteral("DISPLAY"), QStringLiteral("no DISPLAY")) + ' ' +
                          arguments.join(' '))
                             .toStdString());
            const ProgramResult result = RunProgram(arguments, dir.path(), {}, env);
            EXPECT_EQ(result.status, 1);
            EXPECT_EQ(Show(result.out), "");
            // The whole stream is compared, so one more line from Qt beside the program's own
            // would fail the test.
            EXPECT_EQ(Show(result.err), Show(line));
        }
    }
    EXPECT_EQ(ReadFile(dir.filePath(QStringLiteral("abc"))), "abc");
}

// Which front end a command line asks for, and the window's file.
TEST(CommandLine, WindowRequest)
{
    // window has three meanings: nullopt leaves the arguments to the command line, an empty string
    // opens the window without a file, and a name opens it with that file. Cases leave bytes empty
    // unless the name cannot be turned back from its text.
    struct Case {
        std::vector<const char*> arguments;
        std::optional<QString> window;
        QByteArray bytes{}; // the window's file's bytes, when not the text's own
    };
    // Whatever is not one file name or nothing at all goes to the command line, mistakes included,
    // so that they are reported there. Qt's own -platform option gets no special way through to
    // the window. After '--' a name may begin with a dash.
    const std::vector<Case> cases = {
        {{}, QString()},
        {{"letter.txt"}, QStringLiteral("letter.txt")},
        {{"/home/user/письмо.txt"}, QStringLiteral("/home/user/письмо.txt")},
        {{"--", "-letter"}, QStringLiteral("-letter")},
        {{"--md5", "f"}, std::nullopt},
        {{"--rc4", "f"}, std::nullopt},
        {{"-c"}, std::nullopt},
        {{"--help"}, std::nullopt},
        {{"--version"}, std::nullopt},
        {{"--bogus"}, std::nullopt},
        {{"-platform", "xcb"}, std::nullopt},
        {{"a", "b"}, std::nullopt},
        // A name that is not UTF-8 keeps its bytes, which its text has lost.
        {{"x\xff"}, QStringLiteral("x\uFFFD"), "x\xff"},
        {{"--", "-x\xff"}, QStringLiteral("-x\uFFFD"), "-x\xff"},
    };
    for (const Case& c : cases) {
        // Builds argv as main() receives it: the program's name first, a null pointer last. For
        // {"--md5", "f"} the vector holds four entries and the count passed is 3, since the null
        // is not counted. The casts only fit the char** type; the literals behind them must not be
        // written to.
        std::vector<char*> argv{const_cast<char*>("ombrel")};
        for (const char* argument : c.arguments)
            argv.push_back(const_cast<char*>(argument));
        argv.push_back(nullptr);
        const std::optional<NamedFile> window = WindowRequest(int(argv.size()) - 1, argv.data());
        EXPECT_EQ(window.has_value(), c.window.has_value()) << (c.arguments.empty() ? "" : c.arguments[0]);
        // Reading an empty optional is undefined, so the contents are compared only when both
        // sides have one; a mismatch has already been reported above.
        if (window && c.window) {
            EXPECT_EQ(window->text, *c.window);
            // The argument's own bytes go with the name.
            EXPECT_EQ(window->bytes, !c.bytes.isEmpty()    ? c.bytes
                                     : c.window->isEmpty() ? QByteArray()
                                                           : QFile::encodeName(*c.window));
        }
    }
}

// The command line speaks the user's language: Russian where the locale's
// messages are Russian, English otherwise, with LC_ALL over LC_MESSAGES over
// LANG. None of these locales needs to be installed on the machine.
TEST(CommandLine, MessagesFollowTheLocale)
{
    QTemporaryDir dir;
    ASSERT_TRUE(WriteFile(dir.filePath(QStringLiteral("f")), "plain"));

    struct Case {
        std::vector<std::pair<const char*, const char*>> variables;
        bool russian;
    };
    // The first six cases set LANG alone: German falls back to English, and ru_RU counts as
    // Russian without a character set too. The last four pair LANG with a stronger variable that
    // disagrees with it, in both directions, so the weaker one winning would show.
    const std::vector<Case> cases = {
        {{{"LANG", "C"}}, false},
        {{{"LANG", "C.UTF-8"}}, false},
        {{{"LANG", "en_US.UTF-8"}}, false},
        {{{"LANG", "de_DE.UTF-8"}}, false},
        {{{"LANG", "ru_RU.UTF-8"}}, true},
        {{{"LANG", "ru_RU"}}, true},
        {{{"LANG", "C"}, {"LC_MESSAGES", "ru_RU.UTF-8"}}, true},
        {{{"LANG", "ru_RU.UTF-8"}, {"LC_MESSAGES", "C"}}, false},
        {{{"LANG", "ru_RU.UTF-8"}, {"LC_ALL", "C"}}, false},
        {{{"LANG", "C"}, {"LC_ALL", "ru_RU.UTF-8"}}, true},
    };
    for (const Case& c : cases) {
        // Made anew for each case, so that a variable set for one case does not reach the next.
        QProcessEnvironment env = InLanguage(NoDisplay(), QStringLiteral("C"));
        std::string shown;
        for (const auto& [name, value] : c.variables) {
            env.insert(QString::fromLatin1(name), QString::fromLatin1(value));
            shown += std::string(name) + '=' + value + ' ';
        }
        SCOPED_TRACE(shown);
        // With no arguments and no display the program can only refuse, which gives a first
        // message to compare. The help and a refused RC4 run follow, so that three different
        // sources of text are seen to follow the same locale.
        const ProgramResult window = RunProgram({}, dir.path(), {}, env);
        EXPECT_EQ(Show(window.err),
                  c.russian
                      ? "ombrel: дисплей не найден; режимы командной строки перечисляет «ombrel --help»\n"
                      : "ombrel: no display found; 'ombrel --help' lists the command-line modes\n");
        // Started by its full path, it names itself as a user types it.
        const ProgramResult help = RunProgram({"--help"}, dir.path(), {}, env);
        EXPECT_TRUE(
            help.out.startsWith(c.russian ? "Использование: ombrel [параметры]" : "Usage: ombrel [options]"))
            << Show(help.out);
        // The lone newline is an empty key, so the run is refused before f is touched and the same
        // file serves the next case.
        const ProgramResult key = RunProgram({"--rc4", "f"}, dir.path(), "\n", env);
        EXPECT_TRUE(key.err.startsWith(c.russian ? "ombrel: ключ пуст\n" : "ombrel: the key is empty\n"))
            << Show(key.err);
    }
    EXPECT_EQ(ReadFile(dir.filePath(QStringLiteral("f"))), "plain");

    // Each of the command line's own messages, in both languages: $O is the
    // program. A row's texts are the whole of each stream, or how each starts,
    // or a part of each.
    enum class Match { Whole, Start, Part };
    struct Said {
        std::string out;
        std::string err;
    };
    struct Row {
        // A line for bash, read as Latin-1 further down, so it has to stay plain ASCII. A key
        // outside that range is written as octal escapes for printf.
        const char* command;
        Match match;
        Said english;
        Said russian;
    };
    // All rows share one folder and the table runs once per language, so a row that makes a folder
    // also removes it, or its mkdir would fail the second time. The large file is one byte over
    // the limit, 524289 against 524288. Russian groups digits with a no-break space, and those
    // literals are split after \xA0 because a hex escape would swallow the digits that follow it.
    const std::vector<Row> rows = {
        {"$O --no-backup f",
         Match::Whole,
         {"",
          "ombrel: --no-backup works only with --rc4\nombrel: Try 'ombrel --help' for more information.\n"},
         {"", "ombrel: --no-backup действует только с --rc4\nombrel: подробнее: ombrel --help\n"}},
        {"$O --rc4 --md5 f",
         Match::Whole,
         {"", "ombrel: --rc4 does not go with --md5 or --check\nombrel: Try 'ombrel --help' for more "
              "information.\n"},
         {"", "ombrel: --rc4 не сочетается с --md5 и --check\nombrel: подробнее: ombrel --help\n"}},
        {"$O --md5 -j 0 f",
         Match::Whole,
         {"", "ombrel: invalid number of jobs: '0' (from 1 to 32)\nombrel: Try 'ombrel --help' for more "
              "information.\n"},
         {"", "ombrel: неверное число потоков: «0» (нужно от 1 до 32)\nombrel: подробнее: ombrel --help\n"}},
        {"$O --quiet f",
         Match::Start,
         {"", "ombrel: --quiet works only with --md5 and --check\n"},
         {"", "ombrel: --quiet действует только с --md5 и --check\n"}},
        {"$O f f",
         Match::Start,
         {"", "ombrel: the window opens with one file; for several, give --md5 or --rc4\n"},
         {"", "ombrel: окно открывается с одним файлом; для нескольких укажите --md5 или --rc4\n"}},
        {"$O --rc4 </dev/null",
         Match::Start,
         {"", "ombrel: no files given\n"},
         {"", "ombrel: не указаны файлы\n"}},
        {"$O --help",
         Match::Part,
         {"Ombrel: RC4 file encryption and MD5 digests.\nWith no arguments it opens the window; with a file "
          "name, the window with that file.\n",
          ""},
         {"Ombrel: шифрование файлов RC4 и MD5 хеш.\nБез параметров открывает окно, с именем файла открывает "
          "окно с этим файлом.\n",
          ""}},
        {"$O --help",
         Match::Part,
         {"With --check: a line not in md5sum's format is an error.\n", ""},
         {"С --check: строка не в формате md5sum — ошибка.\n", ""}},
        {"$O --help", Match::Part, {"  files ", ""}, {"  файлы ", ""}},
        {"$O --help",
         Match::Start,
         {"Usage: ombrel [options] [FILE...]\n", ""},
         {"Использование: ombrel [параметры] [ФАЙЛ...]\n", ""}},
        {"$O --version > /dev/full",
         Match::Start,
         {"", "ombrel: write error: "},
         {"", "ombrel: ошибка записи: "}},
        {"echo key | $O --rc4 --no-backup f; echo key | $O --rc4 --no-backup f",
         Match::Whole,
         {"f: encrypted\nf: decrypted\n", "ombrel: encrypted: 1, decrypted: 0, not done: 0\nombrel: "
                                          "encrypted: 0, decrypted: 1, not done: 0\n"},
         {"f: зашифрован\nf: расшифрован\n", "ombrel: зашифровано: 1, расшифровано: 0, не обработано: 0\n"
                                             "ombrel: зашифровано: 0, расшифровано: 1, не обработано: 0\n"}},
        // The parser's texts are ours, with the option as it is typed.
        {"$O --bogus",
         Match::Whole,
         {"", "ombrel: unknown option '--bogus'\nombrel: Try 'ombrel --help' for more information.\n"},
         {"", "ombrel: неизвестный параметр «--bogus»\nombrel: подробнее: ombrel --help\n"}},
        {"$O -x f",
         Match::Start,
         {"", "ombrel: unknown option '-x'\n"},
         {"", "ombrel: неизвестный параметр «-x»\n"}},
        {"$O -j",
         Match::Start,
         {"", "ombrel: option '-j' needs a value\n"},
         {"", "ombrel: параметру «-j» нужно значение\n"}},
        {"$O --rc4=yes f",
         Match::Start,
         {"", "ombrel: option '--rc4' takes no value\n"},
         {"", "ombrel: параметр «--rc4» не принимает значения\n"}},
        {"$O --help",
         Match::Part,
         {"  -h, --help        Show this help and exit.\n", ""},
         {"  -h, --help        Показать эту справку и выйти.\n", ""}},
        {"$O --version",
         Match::Start,
         {"ombrel 1.0\nCopyright (C) 2026 The Ombrel developers.\nLicense GPLv3+: GNU GPL version 3 or later",
          ""},
         {"ombrel 1.0\nCopyright (C) 2026 Разработчики Ombrel.\nЛицензия GPLv3+: GNU GPL версии 3 или новее",
          ""}},
        // The runs' texts, and what each refusal means: a folder is a folder,
        // an empty file and one too large are told apart.
        {"mkdir d; : > d/empty; head -c 524289 /dev/zero > d/large; echo key | $O --rc4 d d/empty d/large "
         "d/missing; "
         "rm -r d",
         Match::Whole,
         {"",
          "ombrel: d: Is a directory\nombrel: d/empty: the file is empty\nombrel: d/large: the file is too "
          "large: 524,289 bytes, the limit is 524,288 bytes\nombrel: d/missing: No such file or directory\n"
          "ombrel: encrypted: 0, decrypted: 0, not done: 4\n"},
         {"", "ombrel: d: " + ProgramsReason(EISDIR) +
                  "\nombrel: d/empty: файл пуст\nombrel: d/large: файл слишком велик: 524\xC2\xA0"
                  "289 байт при пределе 524\xC2\xA0"
                  "288 байт\nombrel: d/missing: " +
                  ProgramsReason(ENOENT) + "\nombrel: зашифровано: 0, расшифровано: 0, не обработано: 4\n"}},
        {"mkdir w; echo x > w/a; echo key | $O --rc4 --no-backup w/a >/dev/null 2>&1; echo other | $O --rc4 "
         "w/a; "
         "rm -r w",
         Match::Whole,
         {"", "ombrel: w/a: wrong key\nombrel: encrypted: 0, decrypted: 0, not done: 1\n"},
         {"", "ombrel: w/a: неверный ключ\nombrel: зашифровано: 0, расшифровано: 0, не обработано: 1\n"}},
        // A key the format cannot hold is said once for the batch.
        {"mkdir e; echo a > e/a; echo b > e/b; printf '\\345\\257\\206\\n' | $O --rc4 e/a e/b; rm -r e",
         Match::Whole,
         {"",
          "ombrel: the key may hold only characters that Windows-1251 has: Russian and Latin letters, digits "
          "and the usual signs\nombrel: encrypted: 0, decrypted: 0, not done: 2\n"},
         {"",
          "ombrel: Ключ может содержать только символы кодировки Windows-1251: русские и латинские буквы, "
          "цифры и обычные знаки.\nombrel: зашифровано: 0, расшифровано: 0, не обработано: 2\n"}},
        {"mkdir g; echo x > g/a; echo key | $O --rc4 g/a; rm -r g",
         Match::Whole,
         {"g/a: encrypted; plain copy kept as g/a.bak\n",
          "ombrel: encrypted: 1, decrypted: 0, not done: 0\n"},
         {"g/a: зашифрован; открытая копия сохранена как g/a.bak\n",
          "ombrel: зашифровано: 1, расшифровано: 0, не обработано: 0\n"}},
        {"mkdir -p b/a.bak; echo x > b/a; echo key | $O --rc4 b/a; rm -r b",
         Match::Part,
         {"", "ombrel: b/a: I/O error: could not make the backup copy '/"},
         {"", "ombrel: b/a: Ошибка ввода-вывода: не удалось сделать резервную копию «/"}},
    };
    for (const bool russian : {false, true}) {
        QProcessEnvironment env = InLanguage(NoDisplay(), QString::fromLatin1(russian ? "ru_RU.UTF-8" : "C"));
        env.insert(QStringLiteral("O"), kProgram);
        for (const Row& row : rows) {
            SCOPED_TRACE(std::string(russian ? "Russian: " : "English: ") + row.command);
            // bash gives the rows pipes, redirections and several commands in one line. The result
            // gathers the streams of the whole line, so a row that runs the program twice expects
            // both summaries, one after the other.
            const ProgramResult result = RunTool(
                QStringLiteral("bash"), {"-c", QString::fromLatin1(row.command)}, dir.path(), {}, env);
            const Said& said = russian ? row.russian : row.english;
            // Both streams go through the same comparison. An empty expected text matches anything
            // under Start and Part, so only a Whole row shows that a stream stayed empty.
            for (const auto& [got, want] :
                 {std::pair{result.out, said.out}, std::pair{result.err, said.err}}) {
                if (row.match == Match::Whole)
                    EXPECT_EQ(Show(got), want);
                else if (row.match == Match::Start)
                    EXPECT_TRUE(got.startsWith(want.c_str())) << Show(got);
                else
                    EXPECT_TRUE(got.contains(want.c_str())) << Show(got);
            }
        }
    }
    // One row encrypts f and decrypts it again with the same key and no backup, so each pass over
    // the table hands the file on as it found it. A row that changed f only once would show here.
    EXPECT_EQ(ReadFile(dir.filePath(QStringLiteral("f"))), "plain");
}
