#include "TerminalOutput.h"

#include "MessageLanguage.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace {

QString WriteErrorText(int error)
{
    return Translated("TerminalOutput", "write error: %1").arg(QString::fromLocal8Bit(std::strerror(error)));
}

// Large enough that many short lines cost one write; a terminal gets each line
// at once.
constexpr qsizetype kKeptBack = 16 * 1024;

struct Stream {
    int fd;
    int error = 0; // the first failed write's, 0 while none has failed

    void write(const char* bytes, qsizetype length)
    {
        while (error == 0 && length > 0) {
            const ssize_t n = ::write(fd, bytes, static_cast<std::size_t>(length));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                error = n < 0 ? errno : EIO;
                return;
            }
            bytes += n;
            length -= n;
        }
    }
};

Stream out{STDOUT_FILENO};
Stream err{STDERR_FILENO};
QByteArray keptBack;

bool OutputIsTerminal()
{
    static const bool terminal = ::isatty(STDOUT_FILENO) != 0;
    return terminal;
}

} // namespace

void FlushOutput()
{
    if (keptBack.isEmpty())
        return;
    out.write(keptBack.constData(), keptBack.size());
    keptBack.clear();
}

void Emit(const QByteArray& bytes)
{
    if (out.error != 0)
        return;
    keptBack += bytes;
    if (keptBack.size() >= kKeptBack || OutputIsTerminal())
        FlushOutput();
}

void EmitSecret(const char* bytes, std::size_t length)
{
    FlushOutput();
    out.write(bytes, static_cast<qsizetype>(length));
}

void Report(const QByteArray& line)
{
    Emit(line + '\n');
}

void Complain(const QByteArray& text)
{
    FlushOutput();
    const QByteArray line = "ombrel: " + text + '\n';
    err.write(line.constData(), line.size());
}

void EmitError(const QByteArray& bytes)
{
    FlushOutput();
    err.write(bytes.constData(), bytes.size());
}

void Complain(const QString& text)
{
    Complain(text.toUtf8());
}

bool OutputFailed()
{
    return out.error != 0;
}

int FinishOutput(int status)
{
    FlushOutput();
    if (out.error == EPIPE)
        return 1;
    if (out.error != 0) {
        Complain(WriteErrorText(out.error));
        return 1;
    }
    return err.error != 0 ? 1 : status;
}

QByteArray NameBytes(const QString& path)
{
    return QFile::encodeName(path);
}

int OutputFailedStatus(int error)
{
    if (error != EPIPE)
        Complain(WriteErrorText(error));
    return 1;
}
