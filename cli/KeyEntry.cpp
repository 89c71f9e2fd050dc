/*
 * Reads the key's line from the terminal with echo off, or from standard input when that is no
 * terminal, and turns its bytes into text. Both ways go through ReadLine, which gathers the bytes
 * and says how the line ended, and then through KeyFromLine, which decodes them. The reason for a
 * failed read travels in errno, so the steps between ReadLine and NoKey keep it unchanged. The
 * terminal's settings come back when QuietTerminal goes out of scope, on whichever return.
 */
#include "KeyEntry.h"

#include "KeyText.h"
#include "MessageLanguage.h"
#include "SecretBytes.h"
#include "StopSignals.h"
#include "TerminalOutput.h"

#include <QByteArray>
#include <QStringDecoder>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <initializer_list>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace {

// Only Line leaves bytes to be used, and it may be an empty line. Failed leaves its reason in
// errno.
enum class LineEnd { Line, EndOfInput, Stopped, Failed };

// Reads up to a line end, byte by byte, so that nothing after the key is taken
// from a shared input. The stop signals are let through only while waiting, so
// that one coming just before the wait cannot be missed by it.
LineEnd ReadLine(int fd, SecretBytes& line)
{
    sigset_t stops;
    sigset_t previous;
    sigemptyset(&stops);
    for (int signal : {SIGINT, SIGTERM, SIGHUP})
        sigaddset(&stops, signal);
    ::sigprocmask(SIG_BLOCK, &stops, &previous);
    LineEnd end = LineEnd::Failed;
    for (;;) {
        // The signals are blocked here, so one that comes just after this test stays pending until
        // ppoll() puts the earlier mask back for its wait; ppoll() then ends with EINTR and the
        // loop returns to this test.
        if (StopSignal() != 0) {
            end = LineEnd::Stopped;
            break;
        }
        pollfd input{fd, POLLIN, 0};
        if (::ppoll(&input, 1, nullptr, &previous) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        std::uint8_t c = 0;
        const ssize_t n = ::read(fd, &c, 1);
        if (n == 1 && c != '\n') {
            line.push_back(c);
            continue;
        }
        // Input that ends without a newline still counts: "abc" and then the end is a Line, while
        // the end with nothing before it is EndOfInput.
        if (n == 1 || (n == 0 && !line.empty()))
            end = LineEnd::Line;
        else if (n == 0)
            end = LineEnd::EndOfInput;
        else if (errno == EINTR || errno == EAGAIN)
            continue;
        break;
    }
    // sigprocmask() could change errno, which NoKey puts into its message.
    const int error = errno;
    ::sigprocmask(SIG_SETMASK, &previous, nullptr);
    errno = error;
    return end;
}

void Write(int fd, const QByteArray& text)
{
    qsizetype done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.constData() + done, static_cast<std::size_t>(text.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        done += n;
    }
}

// The terminal with its echo off for as long as the object lives.
class QuietTerminal {
public:
    QuietTerminal()
    {
        // The controlling terminal is opened anew where there is one. Otherwise standard input is
        // used, is not closed by the destructor, and ask() writes its prompts to standard error.
        fd_ = ::open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY);
        own_ = fd_ >= 0;
        if (!own_)
            fd_ = STDIN_FILENO;
        ok_ = ::tcgetattr(fd_, &saved_) == 0;
        if (!ok_)
            return;
        termios quiet = saved_;
        // The line end is still echoed, so the next prompt starts on a line of its own.
        quiet.c_lflag &= ~tcflag_t(ECHO);
        quiet.c_lflag |= ECHONL;
        // TCSAFLUSH throws away what was typed but not yet read, so keys pressed before echo went
        // off do not get into the key.
        ok_ = ::tcsetattr(fd_, TCSAFLUSH, &quiet) == 0;
    }
    ~QuietTerminal()
    {
        // Settings that were never changed are not written back.
        if (ok_)
            ::tcsetattr(fd_, TCSAFLUSH, &saved_);
        if (own_)
            ::close(fd_);
    }
    QuietTerminal(const QuietTerminal&) = delete;
    QuietTerminal& operator=(const QuietTerminal&) = delete;

    bool ok() const { return ok_; }

    LineEnd ask(const QString& prompt, SecretBytes& line)
    {
        Write(own_ ? fd_ : STDERR_FILENO, prompt.toUtf8());
        const LineEnd end = ReadLine(fd_, line);
        if (end != LineEnd::Line) {
            // ECHONL shows a newline only when one is typed. After an end of input or a signal it
            // is written here, and errno is kept for NoKey.
            const int error = errno;
            Write(own_ ? fd_ : STDERR_FILENO, "\n");
            errno = error;
        }
        return end;
    }

private:
    int fd_ = -1;
    bool own_ = false;
    bool ok_ = false;
    termios saved_{};
};

// Stopped gets no message. Call it with errno still as ReadLine left it.
std::optional<QString> NoKey(LineEnd end)
{
    if (end == LineEnd::EndOfInput)
        Complain(Translated("KeyEntry", "no key was given"));
    else if (end == LineEnd::Failed)
        Complain(Translated("KeyEntry", "the key could not be read: %1")
                     .arg(QString::fromLocal8Bit(std::strerror(errno))));
    return std::nullopt;
}

std::optional<QString> ReadKeyFromTerminal(bool confirm)
{
    QuietTerminal terminal;
    if (!terminal.ok()) {
        Complain(Translated("KeyEntry",
                            "the key could not be read: the terminal does not let echo be turned off"));
        return std::nullopt;
    }
    SecretBytes first;
    LineEnd end = terminal.ask(Translated("KeyEntry", "Key: "), first);
    if (end != LineEnd::Line)
        return NoKey(end);
    if (confirm) {
        SecretBytes second;
        end = terminal.ask(Translated("KeyEntry", "Key again: "), second);
        if (end != LineEnd::Line)
            return NoKey(end);
        // The raw bytes are compared, so text is made of the key only once, from the first line.
        if (!(first == second)) {
            Complain(Translated("KeyEntry", "the keys do not match"));
            return std::nullopt;
        }
    }
    return KeyFromLine(first);
}

} // namespace

std::optional<QString> KeyFromLine(const SecretBytes& line)
{
    // "abc\r" has 4 bytes and gives a key of 3; only one carriage return is taken off.
    std::size_t length = line.size();
    if (length > 0 && line.data()[length - 1] == '\r')
        --length;
    QStringDecoder decoder(QStringDecoder::Utf8);
    QString key = decoder(QByteArrayView(line.chars(), static_cast<qsizetype>(length)));
    if (decoder.hasError()) {
        // Even after an error the decoder has returned text, which may hold much of what was
        // typed.
        WipeText(key);
        Complain(Translated("KeyEntry", "the key is not UTF-8"));
        return std::nullopt;
    }
    if (key.isEmpty()) {
        Complain(Translated("KeyEntry", "the key is empty"));
        return std::nullopt;
    }
    return key;
}

std::optional<QString> ReadKey(bool confirm)
{
    // confirm counts only on a terminal; other input gives its key once.
    if (::isatty(STDIN_FILENO))
        return ReadKeyFromTerminal(confirm);
    SecretBytes line;
    const LineEnd end = ReadLine(STDIN_FILENO, line);
    if (end != LineEnd::Line)
        return NoKey(end);
    return KeyFromLine(line);
}
