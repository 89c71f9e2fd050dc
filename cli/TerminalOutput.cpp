#include "TerminalOutput.h"

#include <QFile>

#include <cstdio>

void Complain(const QByteArray& text)
{
    std::fflush(stdout);
    const QByteArray line = "ombrel: " + text + '\n';
    std::fwrite(line.constData(), 1, static_cast<std::size_t>(line.size()), stderr);
    std::fflush(stderr);
}

void Complain(const QString& text)
{
    Complain(text.toUtf8());
}

void Report(const QByteArray& line)
{
    std::fwrite(line.constData(), 1, static_cast<std::size_t>(line.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

QByteArray NameBytes(const QString& path)
{
    return QFile::encodeName(path);
}
