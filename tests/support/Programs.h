// The system's own programs, run from tests that set up what the program
// works on (file systems to mount, images to make): found on the PATH or
// where root's programs lie, and run to their end with their output and
// status kept for the report of a failure.
#pragma once

#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

// A program's output and status.
struct Ran {
    int status = -1;
    QString output;
};

inline Ran Run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForFinished(30000)) {
        process.kill();
        process.waitForFinished();
        return {-1, QStringLiteral("%1 did not finish").arg(program)};
    }
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromLocal8Bit(process.readAll())};
}

// The program's path; empty where it is not installed.
inline QString Tool(const char* name)
{
    const QStringList system{QStringLiteral("/usr/sbin"), QStringLiteral("/sbin"), QStringLiteral("/usr/bin"),
                             QStringLiteral("/bin")};
    const QString found = QStandardPaths::findExecutable(QString::fromLatin1(name));
    return found.isEmpty() ? QStandardPaths::findExecutable(QString::fromLatin1(name), system) : found;
}
