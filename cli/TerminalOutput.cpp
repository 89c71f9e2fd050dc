/*
 * Turns Qt's byte arrays and strings into the views and UTF-8 that the stream functions take, so
 * results, messages and the final status all pass through the same streams.
 */
#include "TerminalOutput.h"

#include "Md5sumList.h"
#include "MessageLanguage.h"
#include "StandardStreams.h"

#include <QFile>

#include <cstring>

namespace {

std::string WriteErrorText(int error)
{
    return Translated("TerminalOutput", "write error: %1")
        .arg(QString::fromLocal8Bit(std::strerror(error)))
        .toStdString();
}

// Borrows the bytes without copying, so the view must not outlive the array. The explicit length
// carries NULs through, which lines ended by one need.
std::string_view View(const QByteArray& bytes)
{
    return {bytes.constData(), static_cast<std::size_t>(bytes.size())};
}

} // namespace

void FlushOutput()
{
    FlushOut();
}

void Emit(const QByteArray& bytes)
{
    WriteOut(View(bytes));
}

void EmitSecret(const char* bytes, std::size_t length)
{
    WriteOutAtOnce({bytes, length});
}

void Report(const QByteArray& line)
{
    Emit(line + '\n');
}

void Complain(const QByteArray& text)
{
    SayError(View(text));
}

void EmitError(const QByteArray& bytes)
{
    WriteErr(View(bytes));
}

void Complain(const QString& text)
{
    Complain(text.toUtf8());
}

bool OutputFailed()
{
    return OutputBroken();
}

int FinishOutput(int status)
{
    return FinishStreams(status, &WriteErrorText);
}

QByteArray NameBytes(const QString& path)
{
    return QFile::encodeName(path);
}

QByteArray CheckedName(const QByteArray& name)
{
    // The view selects the overload for plain bytes; passing name itself would call this function
    // again without end.
    return QByteArray::fromStdString(CheckedName(View(name)));
}
