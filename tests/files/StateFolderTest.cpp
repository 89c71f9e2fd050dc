// Where a run keeps what must outlive it: the user's state folder, private.
#include "StateFolder.h"
#include "ChildProcess.h"
#include "IoError.h"
#include "Journal.h"
#include "KilledRuns.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

namespace {

class StateFolderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(root_.isValid());
        base_ = root_.path().toStdString();
        ::setenv("HOME", (base_ + "/home").c_str(), 1);
        ::unsetenv("XDG_STATE_HOME");
    }
    void TearDown() override { ::unsetenv("XDG_STATE_HOME"); }

    static mode_t ModeOf(const std::string& path)
    {
        struct stat st {};
        return ::lstat(path.c_str(), &st) == 0 ? st.st_mode : 0;
    }

    QTemporaryDir root_;
    std::string base_;
};

TEST_F(StateFolderTest, IsMadePrivateUnderTheBaseTheEnvironmentNames)
{
    struct Case {
        const char* xdg; // nullptr: unset
        std::string expected;
    };
    const Case cases[] = {
        {nullptr, "/home/.local/state/ombrel"},
        {"", "/home/.local/state/ombrel"},
        {"relative/state", "/home/.local/state/ombrel"}, // only an absolute one counts
        {"@/xdg", "/xdg/ombrel"},                        // @ stands for the test's own folder
    };
    for (const Case& c : cases) {
        if (c.xdg == nullptr)
            ::unsetenv("XDG_STATE_HOME");
        else if (c.xdg[0] == '@')
            ::setenv("XDG_STATE_HOME", (base_ + (c.xdg + 1)).c_str(), 1);
        else
            ::setenv("XDG_STATE_HOME", c.xdg, 1);
        EXPECT_EQ(StateFolder().toStdString(), base_ + c.expected) << (c.xdg ? c.xdg : "unset");
        const mode_t mode = ModeOf(base_ + c.expected);
        EXPECT_TRUE(S_ISDIR(mode));
        EXPECT_EQ(mode & 07777, 0700u);
    }
}

TEST_F(StateFolderTest, AFolderOthersMayEnterIsMadePrivateAgain)
{
    const std::string folder = base_ + "/home/.local/state/ombrel";
    (void)StateFolder();
    ASSERT_EQ(::chmod(folder.c_str(), 0777), 0);
    (void)StateFolder();
    EXPECT_EQ(ModeOf(folder) & 07777, 0700u);
}

// A symbolic link of the user's to a private folder of the user's is taken,
// as dotfile managers make them; everything else is refused, saying what is
// wrong, whether the folder is to be made or only looked at.
TEST_F(StateFolderTest, ALinkOfTheUsersToAPrivateFolderIsTakenAndNothingElse)
{
    ::setenv("XDG_STATE_HOME", base_.c_str(), 1);
    const std::string state = base_ + "/ombrel";
    const std::string elsewhere = base_ + "/elsewhere";
    const auto folder = [&](mode_t mode, uid_t owner) -> std::string {
        if (::mkdir(elsewhere.c_str(), 0700) != 0 || ::chmod(elsewhere.c_str(), mode) != 0)
            return std::strerror(errno);
        if (owner != ::geteuid() && ::chown(elsewhere.c_str(), owner, owner) != 0)
            return std::strerror(errno);
        return ::symlink(elsewhere.c_str(), state.c_str()) == 0 ? "" : std::strerror(errno);
    };
    struct Row {
        const char* name;
        std::function<std::string()> plant; // empty, or why it cannot be planted
        const char* refusal;                // nullptr: taken
        bool needsRoot = false;
    };
    const Row rows[] = {
        {"a link of the user's to a private folder of the user's", [&] { return folder(0700, ::geteuid()); },
         nullptr},
        {"a link to a folder others may enter", [&] { return folder(0755, ::geteuid()); },
         "ссылка ведёт в папку, в которую могут войти другие пользователи"},
        {"a link to another user's folder", [&] { return folder(0700, 54322); },
         "ссылка ведёт в папку другого пользователя", true},
        {"another user's link to a folder of the user's",
         [&]() -> std::string {
             const std::string planted = folder(0700, ::geteuid());
             if (!planted.empty())
                 return planted;
             return ::lchown(state.c_str(), 54322, 54322) == 0 ? "" : std::strerror(errno);
         },
         "ссылка принадлежит другому пользователю", true},
        {"a link to a file",
         [&]() -> std::string {
             if (!QFile(QString::fromStdString(elsewhere)).open(QIODevice::WriteOnly))
                 return "cannot make the file";
             return ::symlink(elsewhere.c_str(), state.c_str()) == 0 ? "" : std::strerror(errno);
         },
         std::strerror(ENOTDIR)},
        {"a link that leads nowhere",
         [&] { return ::symlink(elsewhere.c_str(), state.c_str()) == 0 ? "" : std::strerror(errno); },
         std::strerror(ENOENT)},
        {"a file",
         [&] {
             return QFile(QString::fromStdString(state)).open(QIODevice::WriteOnly) ? "" : "cannot make it";
         },
         std::strerror(ENOTDIR)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        if (row.needsRoot && !IsRoot()) {
            std::printf("[ skipped case ] %s: giving a folder to another user needs root\n", row.name);
            continue;
        }
        (void)QDir(QString::fromStdString(elsewhere)).removeRecursively();
        ::unlink(elsewhere.c_str());
        ::unlink(state.c_str());
        ASSERT_EQ(row.plant(), "");
        for (const bool make : {true, false}) {
            try {
                const QByteArray taken = make ? StateFolder() : ExistingStateFolder();
                EXPECT_EQ(row.refusal, nullptr) << "taken, make " << make;
                EXPECT_EQ(taken.toStdString(), state);
            } catch (const IoError& error) {
                ASSERT_NE(row.refusal, nullptr) << error.message().toStdString();
                EXPECT_TRUE(error.message().contains(QString::fromLocal8Bit(row.refusal)))
                    << error.message().toStdString();
                EXPECT_TRUE(error.message().contains(QString::fromStdString(state)))
                    << error.message().toStdString();
            }
        }
        // Nothing of it was changed: a folder others may enter stays so.
        struct stat st {};
        if (::stat(elsewhere.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
            EXPECT_EQ(st.st_mode & 07777, row.refusal ? st.st_mode & 07777 : 0700u);
        }
    }
    // Taken, the folder behind the link is used as the state folder itself.
    (void)QDir(QString::fromStdString(elsewhere)).removeRecursively();
    ::unlink(state.c_str());
    ASSERT_EQ(folder(0700, ::geteuid()), "");
    EXPECT_TRUE(FinishKilledRuns().isEmpty());
    {
        Journal journal(JournalRecord{1, 2, std::nullopt, 1, 1, "/nowhere", "x"});
        EXPECT_EQ(QDir(QString::fromStdString(elsewhere)).entryList(QDir::Files).size(), 1);
        journal.remove(false);
    }
}

// Run with another user's HOME (as sudo leaves it on some systems), nothing is
// made in that home: the folders would be the runner's there, and no longer
// its owner's to use or remove.
TEST_F(StateFolderTest, NothingIsMadeInAHomeThatIsAnotherUsers)
{
    if (!IsRoot())
        GTEST_SKIP() << "acting as made-up users needs root";
    const std::string theirs = base_ + "/theirs";
    ASSERT_EQ(::chmod(base_.c_str(), 0755), 0);
    // Writable by all, as every home is to root.
    ASSERT_EQ(::mkdir(theirs.c_str(), 0777), 0);
    ASSERT_EQ(::chmod(theirs.c_str(), 0777), 0);
    ASSERT_EQ(::chown(theirs.c_str(), 54322, 54322), 0);
    const std::string report = InChildAs({54321, 54321, {}}, [&] {
        ::setenv("HOME", theirs.c_str(), 1);
        ::unsetenv("XDG_STATE_HOME"); // the home alone decides here
        try {
            return "made " + StateFolder().toStdString();
        } catch (const IoError&) {
            return std::string("refused"); // this made-up user has no home of its own
        }
    });
    EXPECT_EQ(report, "refused");
    EXPECT_EQ(ModeOf(theirs + "/.local"), 0u) << "a folder was made in another user's home";
}

} // namespace
