// Where a run keeps what must outlive it: the user's state folder, private.
#include "StateFolder.h"
#include "ChildProcess.h"
#include "IoError.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>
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

TEST_F(StateFolderTest, WhatIsNotARealFolderIsRefused)
{
    ::setenv("XDG_STATE_HOME", base_.c_str(), 1);
    const std::string elsewhere = base_ + "/elsewhere";
    ASSERT_EQ(::mkdir(elsewhere.c_str(), 0700), 0);
    ASSERT_EQ(::symlink(elsewhere.c_str(), (base_ + "/ombrel").c_str()), 0);
    EXPECT_THROW(StateFolder(), IoError);
    ASSERT_EQ(::unlink((base_ + "/ombrel").c_str()), 0);
    ASSERT_TRUE(QFile(QString::fromStdString(base_ + "/ombrel")).open(QIODevice::WriteOnly));
    EXPECT_THROW(StateFolder(), IoError);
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
