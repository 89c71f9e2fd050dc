// The program as an ordinary user runs it: when the tests run as root, as
// nobody, through setpriv, from a copy that nobody may read (the build tree may
// be out of nobody's reach), its libraries beside it as an installed program
// has them; otherwise as the tests' own user, from the build tree.
#pragma once

#include "ChildProcess.h"
#include "ProgramRun.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <unistd.h>

// A folder on disk that nobody reaches wherever the build tree lies (a clone
// under a private folder, as CI's may be): under /var/tmp, which stays on disk
// where /tmp may be tmpfs. name goes into the folder's name.
inline QString NobodysDiskFolder(const char* name)
{
    return QStringLiteral("/var/tmp/ombrel-%1-XXXXXX").arg(QLatin1String(name));
}

// The words in front of a command that make it nobody's; none unless root.
inline QStringList NobodyPrefix()
{
    if (!IsRoot())
        return {};
    return {QStringLiteral("setpriv"), QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
            QStringLiteral("--clear-groups")};
}

// The program to run as nobody: a copy in folder when root, else the program.
inline QString ProgramForNobody(const QString& folder)
{
    if (!IsRoot())
        return kProgram;
    const QString built = QFileInfo(kProgram).absolutePath();
    const QString copy = folder + QStringLiteral("/program");
    EXPECT_TRUE(QDir().mkpath(copy));
    for (const char* name : {"ombrel", "libombrel-program.so", "libombrel-window.so"}) {
        const QString from = built + QLatin1Char('/') + QLatin1String(name);
        const QString to = copy + QLatin1Char('/') + QLatin1String(name);
        QFile::remove(to);
        EXPECT_TRUE(QFile::copy(from, to)) << name;
        EXPECT_TRUE(QFile::setPermissions(to, QFile::permissions(from) | QFileDevice::ReadOther |
                                                  QFileDevice::ExeOther));
    }
    EXPECT_TRUE(QFile::setPermissions(copy, QFile::permissions(copy) | QFileDevice::ReadOther |
                                                QFileDevice::ExeOther));
    return copy + QStringLiteral("/ombrel");
}

// Gives path, and everything in it, to nobody when root; true otherwise.
inline bool GiveToNobody(const QString& path)
{
    if (!IsRoot())
        return true;
    const ProgramResult given =
        RunTool(QStringLiteral("chown"), {QStringLiteral("-R"), QStringLiteral("65534:65534"), path}, path);
    return given.status == 0;
}
