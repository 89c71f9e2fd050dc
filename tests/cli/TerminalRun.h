// The program on the slave side of a pseudo-terminal, which is its standard
// input, output and error and its controlling terminal, with an environment of
// the test's choosing: what an editor run from it needs.
#pragma once

#include "ExecVectors.h"
#include "ProgramRun.h"

#include <QByteArray>
#include <QFile>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <vector>

#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

class TerminalRun {
public:
    // program, when given, is started in place of the program, with the
    // arguments (as setpriv starts the program in turn).
    TerminalRun(const QStringList& arguments, const QString& directory,
                const QProcessEnvironment& env = NoDisplay(), const QString& program = kProgram)
    {
        // Everything the child needs is made before it is forked.
        const QByteArray started = QFile::encodeName(program);
        const QByteArray where = QFile::encodeName(directory);
        std::vector<QByteArray> words{"ombrel"};
        for (const QString& argument : arguments)
            words.push_back(argument.toUtf8());
        const ExecVectors exec(std::move(words), env);

        pid_ = ::forkpty(&master_, nullptr, nullptr, nullptr);
        if (pid_ == 0) {
            if (::chdir(where.constData()) == 0)
                ::execve(started.constData(), exec.argv(), exec.envp());
            ::_exit(127);
        }
    }
    ~TerminalRun()
    {
        if (pid_ > 0 && status_ < 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (master_ >= 0)
            ::close(master_);
    }
    TerminalRun(const TerminalRun&) = delete;
    TerminalRun& operator=(const TerminalRun&) = delete;

    bool started() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }

    // Everything the program has written so far, once text has appeared in
    // it; false after a few seconds without.
    bool waitFor(const QByteArray& text)
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!seen_.contains(text)) {
            if (std::chrono::steady_clock::now() > until || !readSome())
                return false;
        }
        return true;
    }

    void type(const QByteArray& keys)
    {
        ASSERT_EQ(::write(master_, keys.constData(), static_cast<std::size_t>(keys.size())), keys.size());
    }

    bool echoing() const
    {
        termios now{};
        ::tcgetattr(master_, &now);
        return (now.c_lflag & ECHO) != 0;
    }

    // Reads to the end and returns the wait status.
    int finish()
    {
        while (readSome()) {
        }
        ::waitpid(pid_, &status_, 0);
        return status_;
    }

    // Kills the program where it is and returns the wait status.
    int kill(int signal)
    {
        ::kill(pid_, signal);
        ::waitpid(pid_, &status_, 0);
        return status_;
    }

    const QByteArray& seen() const { return seen_; }

private:
    bool readSome()
    {
        pollfd poller{master_, POLLIN, 0};
        if (::poll(&poller, 1, 20000) <= 0)
            return false;
        char buffer[4096];
        const ssize_t n = ::read(master_, buffer, sizeof buffer);
        if (n <= 0) // EIO once the program has closed its side
            return false;
        seen_.append(buffer, n);
        return true;
    }

    int master_ = -1;
    pid_t pid_ = -1;
    int status_ = -1;
    QByteArray seen_;
};
