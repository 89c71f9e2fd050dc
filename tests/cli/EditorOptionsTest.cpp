// Which editor a command starts, known by its name or by the file its links
// lead to, on a PATH made up here of empty programs and links between them, as
// Debian's alternatives make them.
#include "EditorOptions.h"

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include <unistd.h>

namespace {

class EditorKindTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        const char* path = std::getenv("PATH");
        savedPath_ = path != nullptr ? path : "";
        for (const char* program :
             {"vim.basic", "nvim", "nano", "emacs-nox", "emacsclient", "mc", "nvi", "code"})
            makeProgram(program);
        link("vi", "vim.basic");
        link("editor", "nano");
        link("emacs", "emacs-nox");
        link("mcedit", "mc");
        link("ex", "nvi");
        ::setenv("PATH", bin().constData(), 1);
    }
    void TearDown() override { ::setenv("PATH", savedPath_.c_str(), 1); }

    QByteArray bin() const { return QFile::encodeName(dir_.path()); }
    void makeProgram(const char* name)
    {
        QFile file(dir_.filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\n");
        file.close();
        ASSERT_TRUE(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    }
    void link(const char* name, const char* to)
    {
        ASSERT_EQ(::symlink((bin() + '/' + to).constData(), (bin() + '/' + name).constData()), 0);
    }

    QTemporaryDir dir_;
    std::string savedPath_;
};

TEST_F(EditorKindTest, KnownByNameOrByWhereItsLinksLead)
{
    struct Case {
        QByteArray command;
        EditorKind kind;
    };
    const Case cases[] = {
        {"vi", EditorKind::Vim},
        {"vim.basic", EditorKind::Vim},
        {"nvim", EditorKind::Vim},
        {"editor", EditorKind::Nano},
        {"nano -w", EditorKind::Nano},
        {"emacs -nw", EditorKind::Emacs},
        {"mcedit", EditorKind::Mcedit},
        // What is in front of the program.
        {"exec vi", EditorKind::Vim},
        {"env LANG=C nano", EditorKind::Nano},
        // A server's client would pass the options on to the server, for all
        // its files; nvi and the others take none of vim's options.
        {"emacsclient -t", EditorKind::Other},
        {"ex", EditorKind::Other},
        {"code --wait", EditorKind::Other},
        {"mc", EditorKind::Other},
        // A path, found or not; a name the shell would have to read.
        {bin() + "/vi", EditorKind::Vim},
        {"/nowhere/vim", EditorKind::Other},
        {"'vim'", EditorKind::Other},
        {"$EDITOR_OF_MY_OWN", EditorKind::Other},
        {"", EditorKind::Other},
    };
    for (const Case& c : cases)
        EXPECT_EQ(KindOfCommand(c.command), c.kind) << c.command.toStdString();
}

// The options go in front of the text's path; only mcedit needs a folder.
TEST_F(EditorKindTest, OnlyMceditIsGivenAFolderForItsHistory)
{
    QTemporaryDir memory;
    ASSERT_TRUE(memory.isValid());
    const QByteArray text = QFile::encodeName(memory.filePath(QStringLiteral("notes.txt")));
    const EditorSetup vim = PrivateSetup(EditorKind::Vim, text);
    EXPECT_EQ(vim.options.front(), "-n");
    EXPECT_TRUE(vim.environment.empty());
    const EditorSetup mc = PrivateSetup(EditorKind::Mcedit, text);
    ASSERT_EQ(mc.environment.size(), 2u);
    EXPECT_EQ(mc.environment[0].second, QFile::encodeName(memory.filePath(QStringLiteral(".editor"))));
    EXPECT_TRUE(QFile::exists(memory.filePath(QStringLiteral(".editor"))));
    EXPECT_TRUE(PrivateSetup(EditorKind::Other, text).options.empty());
}

} // namespace
