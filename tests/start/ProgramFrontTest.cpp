// md5sum's modes (`ombrel --md5`, `--check`) are done before the rest of the
// program is loaded; everything else goes to the program whole. Either way the
// output and the exit status are md5sum's, and what a killed run left is
// finished first. Whether the program's library was loaded is read from the
// dynamic loader's own account (LD_DEBUG=files).
#include "ProgramRun.h"

#include "TestFiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

#include <sys/stat.h>

namespace {

QByteArray operator""_b(const char* text, std::size_t size)
{
    return QByteArray(text, static_cast<qsizetype>(size));
}

struct Seen {
    ProgramResult result;
    bool programLoaded = false;
    bool cxxRuntimeLoaded = false; // the shared C++ run time, libstdc++.so
};

Seen RunSeen(const QStringList& arguments, const QString& dir, QProcessEnvironment env = NoDisplay())
{
    env.insert(QStringLiteral("LD_DEBUG"), QStringLiteral("files"));
    Seen seen;
    seen.result = RunProgram(arguments, dir, {}, env);
    seen.programLoaded = seen.result.err.contains("libombrel-program.so");
    seen.cxxRuntimeLoaded = seen.result.err.contains("libstdc++.so");
    return seen;
}

// What stands in the state folder decides: only where there is surely
// nothing to finish is the digest done before the program loads.
TEST(ProgramFront, StateFolderWithAnythingInItGoesToTheProgram)
{
    struct Row {
        const char* name;
        std::function<bool(const QString& state)> plant; // state: $XDG_STATE_HOME/ombrel
        bool quick;
        std::function<bool(const QString& state)> after = {}; // what the program made of it
    };
    const auto folder = [](const QString& path, mode_t mode) {
        return QDir().mkpath(path) && ::chmod(QFile::encodeName(path).constData(), mode) == 0;
    };
    const Row rows[] = {
        {"no state folder", [](const QString&) { return true; }, true},
        {"an empty state folder", [&](const QString& state) { return folder(state, 0700); }, true},
        {"an empty folder of records",
         [&](const QString& state) { return folder(state, 0700) && folder(state + "/temporaries", 0700); },
         true},
        {"a journal cut short",
         [&](const QString& state) {
             return folder(state, 0700) && WriteFile(state + "/journal-Ab3dZ9", "ombrel journal"_b, 0600);
         },
         false, [](const QString& state) { return Entries(state).isEmpty(); }},
        {"a record of a temporary file cut short",
         [&](const QString& state) {
             return folder(state, 0700) && folder(state + "/temporaries", 0700) &&
                    WriteFile(state + "/temporaries/temporary-Ab3dZ9", "ombrel temp"_b, 0600);
         },
         false, [](const QString& state) { return Entries(state + "/temporaries").isEmpty(); }},
        {"a state folder others may enter", [&](const QString& state) { return folder(state, 0755); }, false,
         [](const QString& state) {
             struct stat st {};
             return ::stat(QFile::encodeName(state).constData(), &st) == 0 && (st.st_mode & 0777) == 0700;
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        QTemporaryDir dir;
        ASSERT_TRUE(WriteFile(dir.filePath(QStringLiteral("a")), "abc"_b));
        ASSERT_TRUE(WriteFile(dir.filePath(QStringLiteral("b")), ""_b));
        const QString state = dir.filePath(QStringLiteral("state/ombrel"));
        ASSERT_TRUE(row.plant(state));
        QProcessEnvironment env = NoDisplay();
        env.insert(QStringLiteral("XDG_STATE_HOME"), dir.filePath(QStringLiteral("state")));

        const Seen seen =
            RunSeen({QStringLiteral("--md5"), QStringLiteral("a"), QStringLiteral("b")}, dir.path(), env);
        EXPECT_EQ(seen.result.status, 0);
        EXPECT_EQ(Show(seen.result.out),
                  "900150983cd24fb0d6963f7d28e17f72  a\nd41d8cd98f00b204e9800998ecf8427e  b\n");
        EXPECT_EQ(seen.programLoaded, !row.quick);
        if (row.after) {
            EXPECT_TRUE(row.after(state)) << "the program did not finish what was left";
        }
    }
}

// Every digest and every check is the front's, whatever the files and the
// options; only what md5sum's options do not read, or refuse, goes to the
// program, which says what is wrong. Either way md5sum's output and status.
TEST(ProgramFront, EveryDigestAndCheckIsDoneBeforeTheProgramLoads)
{
    QTemporaryDir dir;
    ASSERT_TRUE(WriteFile(dir.filePath(QStringLiteral("a")), "abc"_b));
    ASSERT_TRUE(WriteFile(dir.filePath(QStringLiteral("back\\slash")), "abc"_b));
    ASSERT_TRUE(WriteFile(dir.filePath(QStringLiteral("large")), RandomBytes(8 * 1024 * 1024 + 1, 7)));
    ASSERT_TRUE(WriteFile(dir.filePath(QStringLiteral("файл")), "abc"_b));
    ASSERT_TRUE(WriteFile(dir.filePath(QStringLiteral("list")), "900150983cd24fb0d6963f7d28e17f72  a\n"_b));
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("folder")));
    QStringList seventeen;
    for (int n = 0; n < 17; ++n)
        seventeen << QStringLiteral("a");
    struct Row {
        const char* name;
        QStringList arguments; // md5sum's; ours: --md5 before them
        bool quick = true;
    };
    const Row rows[] = {
        {"one file", {QStringLiteral("a")}},
        {"a name in Russian", {QStringLiteral("файл")}},
        {"seventeen files", seventeen},
        {"a large file", {QStringLiteral("large")}},
        {"an option", {QStringLiteral("--tag"), QStringLiteral("a")}},
        {"a name md5sum escapes", {QStringLiteral("back\\slash")}},
        {"a missing file", {QStringLiteral("a"), QStringLiteral("missing")}},
        {"a folder", {QStringLiteral("a"), QStringLiteral("folder")}},
        {"a check", {QStringLiteral("-c"), QStringLiteral("list")}},
        {"an option md5sum does not know", {QStringLiteral("--bogus"), QStringLiteral("a")}, false},
        {"options md5sum refuses together",
         {QStringLiteral("--tag"), QStringLiteral("-c"), QStringLiteral("list")},
         false},
    };
    // A state folder of its own, which nothing else runs in meanwhile.
    QProcessEnvironment env = NoDisplay();
    env.insert(QStringLiteral("XDG_STATE_HOME"), dir.filePath(QStringLiteral("state")));
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const Seen seen = RunSeen(QStringList{QStringLiteral("--md5")} + row.arguments, dir.path(), env);
        const ProgramResult theirs =
            RunTool(QStringLiteral("md5sum"), row.arguments, dir.path(), {}, NoDisplay());
        EXPECT_EQ(seen.result.status, theirs.status);
        EXPECT_EQ(Show(seen.result.out), Show(theirs.out));
        EXPECT_EQ(seen.programLoaded, !row.quick);
#ifdef OMBREL_FRONT_STATIC_RUNTIME
        // Its relocations alone cost a small digest more than md5sum's start.
        if (row.quick) {
            EXPECT_FALSE(seen.cxxRuntimeLoaded) << "the front loaded the shared C++ run time";
        }
#endif
    }
}

} // namespace
