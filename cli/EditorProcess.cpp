#include "EditorProcess.h"

#include "EditorOptions.h"
#include "MessageLanguage.h"
#include "StopSignals.h"

#include <QFile>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

QByteArray Variable(const char* name)
{
    const char* value = std::getenv(name);
    return value != nullptr ? QByteArray(value) : QByteArray();
}

// The editor sensible-editor starts when neither variable is set, where it
// is known before it starts: the one the user chose with select-editor.
EditorKind KindOfSelectedEditor()
{
    QFile selected(QFile::decodeName(Variable("HOME")) + QStringLiteral("/.selected_editor"));
    if (Variable("HOME").isEmpty() || !selected.open(QIODevice::ReadOnly))
        return EditorKind::Other;
    for (QByteArray line : selected.readAll().split('\n')) {
        line = line.trimmed();
        if (!line.startsWith("SELECTED_EDITOR="))
            continue;
        QByteArray program = line.mid(16);
        if (program.size() >= 2 && program.startsWith('"') && program.endsWith('"'))
            program = program.mid(1, program.size() - 2);
        return KindOfCommand(program);
    }
    return EditorKind::Other;
}

// The words to execute, the editor's own options (EditorOptions.h) in front
// of the file's path, which comes last.
struct Command {
    std::vector<QByteArray> words;
    EditorKind kind = EditorKind::Other;
    // How the user would name it, for messages.
    QByteArray name;
};

Command EditorCommand()
{
    for (const char* variable : {"VISUAL", "EDITOR"}) {
        const QByteArray command = Variable(variable);
        if (!command.trimmed().isEmpty())
            return {{"/bin/sh", "-c", command + " \"$@\"", command}, KindOfCommand(command), command};
    }
    if (!ProgramFile("sensible-editor").isEmpty())
        return {{"sensible-editor"}, KindOfSelectedEditor(), "sensible-editor"};
    return {{"vi"}, KindOfProgram("vi"), "vi"};
}

QString Decoded(const char* text)
{
    return QString::fromLocal8Bit(text);
}

// The signals the program only notes while it runs: each comes back as it
// was when the object goes.
class EditorSignals {
public:
    EditorSignals()
    {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        ::sigaction(SIGINT, &ignore, &interrupt_);
        ::sigaction(SIGQUIT, &ignore, &quit_);
        sigset_t stops;
        sigemptyset(&stops);
        for (int signal : {SIGTERM, SIGHUP})
            sigaddset(&stops, signal);
        ::sigprocmask(SIG_BLOCK, &stops, &previous_);
    }
    ~EditorSignals()
    {
        ::sigprocmask(SIG_SETMASK, &previous_, nullptr);
        ::sigaction(SIGINT, &interrupt_, nullptr);
        ::sigaction(SIGQUIT, &quit_, nullptr);
    }
    EditorSignals(const EditorSignals&) = delete;
    EditorSignals& operator=(const EditorSignals&) = delete;

    // The mask the program had before, which the editor gets, and under
    // which the wait lets the stop signals in.
    const sigset_t& previous() const { return previous_; }

private:
    struct sigaction interrupt_ {};
    struct sigaction quit_ {};
    sigset_t previous_{};
};

// Waits for the child, passing on a stop signal that comes meanwhile. The
// child's pidfd wakes the wait when it ends; without one (an older kernel),
// the wait looks every tenth of a second.
int Wait(pid_t child, const sigset_t& mask)
{
    const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, child, 0));
    bool passedOn = false;
    int status = 0;
    for (;;) {
        const int stop = StopSignal();
        if (stop != 0 && !passedOn) {
            // A Ctrl+C noted before the editor started is the only other
            // kind; the terminal has given the editor none.
            ::kill(child, stop == SIGINT ? SIGTERM : stop);
            passedOn = true;
        }
        const pid_t ended = ::waitpid(child, &status, WNOHANG);
        if (ended == child || (ended < 0 && errno != EINTR))
            break;
        pollfd end{pidfd, POLLIN, 0};
        const timespec tenth{0, 100'000'000};
        ::ppoll(pidfd >= 0 ? &end : nullptr, pidfd >= 0 ? 1 : 0, pidfd >= 0 ? nullptr : &tenth, &mask);
    }
    if (pidfd >= 0)
        ::close(pidfd);
    return status;
}

} // namespace

QString EditorName()
{
    return Decoded(EditorCommand().name.constData());
}

EditorEnd RunEditor(const QByteArray& path)
{
    Command command = EditorCommand();
    const EditorSetup setup = PrivateSetup(command.kind, path);
    std::vector<QByteArray>& words = command.words;
    words.insert(words.end(), setup.options.begin(), setup.options.end());
    words.push_back(path);
    std::vector<char*> argv;
    for (QByteArray& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    const QString name = Decoded(command.name.constData());
    // Made before the fork: the child only executes.
    std::vector<QByteArray> environment;
    for (char** variable = environ; *variable != nullptr; ++variable) {
        const QByteArray assignment(*variable);
        bool replaced = false;
        for (const auto& [given, value] : setup.environment)
            replaced = replaced || assignment.startsWith(given + '=');
        if (!replaced)
            environment.push_back(assignment);
    }
    for (const auto& [given, value] : setup.environment)
        environment.push_back(given + '=' + value);
    std::vector<char*> envp;
    for (QByteArray& assignment : environment)
        envp.push_back(assignment.data());
    envp.push_back(nullptr);

    // Tells the program why exec failed; closed by a successful one.
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0)
        return {false, Translated("EditorProcess", "the editor %1 could not be started: %2")
                           .arg(name, Decoded(std::strerror(errno)))};

    EditorSignals noted;
    const pid_t child = ::fork();
    if (child == 0) {
        struct sigaction standard {};
        standard.sa_handler = SIG_DFL;
        sigemptyset(&standard.sa_mask);
        for (int signal : {SIGINT, SIGQUIT, SIGTERM, SIGHUP})
            ::sigaction(signal, &standard, nullptr);
        ::sigprocmask(SIG_SETMASK, &noted.previous(), nullptr);
        ::execvpe(argv[0], argv.data(), envp.data());
        const int error = errno;
        (void)!::write(report[1], &error, sizeof error);
        ::_exit(127);
    }
    const int forkError = errno;
    ::close(report[1]);
    if (child < 0) {
        ::close(report[0]);
        return {false, Translated("EditorProcess", "the editor %1 could not be started: %2")
                           .arg(name, Decoded(std::strerror(forkError)))};
    }
    const int status = Wait(child, noted.previous());
    int execError = 0;
    const bool notStarted = ::read(report[0], &execError, sizeof execError) == sizeof execError;
    ::close(report[0]);

    if (notStarted)
        return {false, Translated("EditorProcess", "the editor %1 could not be started: %2")
                           .arg(name, Decoded(std::strerror(execError)))};
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
        return {true, QString()};
    if (WIFEXITED(status))
        return {false, Translated("EditorProcess", "the editor %1 exited with status %2")
                           .arg(name)
                           .arg(WEXITSTATUS(status))};
    return {false, Translated("EditorProcess", "the editor %1 was ended by signal %2 (%3)")
                       .arg(name)
                       .arg(WTERMSIG(status))
                       .arg(Decoded(::strsignal(WTERMSIG(status))))};
}
