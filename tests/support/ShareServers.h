// Network shares on loopback, as users meet them, for the tests and the
// benchmarks of files on them: an SSH server (Debian's sshd) and a Samba
// server, each on a free port of 127.0.0.1 alone, and the clients that mount
// them (sshfs, smbnetfs, and gvfs's FUSE bridge in a D-Bus session of its own,
// as a GNOME file manager would), each run as the user who works on the files.
//
// The users are made up for the run (useradd, removed again): ssh and sshd
// look their users up by name. Every server and client runs in a session of
// its own and is ended with all it started, so that nothing outlives the test.
// All of it needs root; each piece says why it cannot be had (skip()) where a
// tool or /dev/fuse is missing.
#pragma once

#include "ChildProcess.h"
#include "Programs.h"

#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QThread>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <memory>

#include <arpa/inet.h>
#include <grp.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace shares {

// A program by name, also where root's PATH lacks the system folders, or by
// its path.
inline QString Tool(const QString& name)
{
    if (name.startsWith(QLatin1Char('/')))
        return QFileInfo(name).isExecutable() ? name : QString();
    return ::Tool(name.toLatin1().constData());
}

// Why shares cannot be set up here, or empty: root, /dev/fuse and the tools.
inline QString WhyNot(const QStringList& tools)
{
    if (!IsRoot())
        return QStringLiteral("setting up servers and users needs root");
    if (::access("/dev/fuse", R_OK | W_OK) != 0)
        return QStringLiteral("no /dev/fuse: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
    for (const QString& tool : tools)
        if (Tool(tool).isEmpty())
            return QStringLiteral("%1 is not installed").arg(tool);
    return {};
}

// A program run to its end, for setting things up: its status and output.
inline int RunTool(const QString& program, const QStringList& arguments, QString* output = nullptr)
{
    const Ran ran = ::Run(Tool(program), arguments);
    if (output)
        *output = ran.output.trimmed();
    return ran.status;
}

// A free TCP port of 127.0.0.1, as the system hands one out.
inline int FreePort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = 0;
    if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    if (fd >= 0)
        ::close(fd);
    return port;
}

inline bool Listening(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    const bool up = fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    if (fd >= 0)
        ::close(fd);
    return up;
}

// Waits up to ms for done().
template <typename Done> bool WaitFor(Done done, int ms = 15000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > ms)
            return false;
        QThread::msleep(50);
    }
    return true;
}

// The type of what is mounted at point, from the mount table; empty when
// nothing is.
inline QByteArray MountedType(const QString& point)
{
    QFile table(QStringLiteral("/proc/self/mountinfo"));
    if (!table.open(QIODevice::ReadOnly))
        return {};
    const QByteArray wanted = QFile::encodeName(point);
    for (const QByteArray& line : table.readAll().split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        const qsizetype dash = fields.indexOf(QByteArray("-"));
        if (fields.size() > 4 && dash > 0 && dash + 1 < fields.size() && fields[4] == wanted)
            return fields[dash + 1];
    }
    return {};
}

// A user made up for the run, with a group of its own and a home: the
// system's tools look it up by name. Removed again when the object goes.
class MadeUpUser {
public:
    // home is made, the user's own.
    explicit MadeUpUser(const QString& home)
    {
        for (uid_t uid = 4270; uid < 4400 && name_.isEmpty(); ++uid) {
            const QString name = QStringLiteral("ombrel-t%1").arg(uid);
            const QByteArray native = name.toLatin1();
            if (::getpwuid(uid) || ::getgrgid(uid) || ::getpwnam(native.constData()) ||
                ::getgrnam(native.constData()))
                continue;
            QString output;
            if (RunTool(QStringLiteral("groupadd"), {QStringLiteral("-g"), QString::number(uid), name},
                        &output) != 0)
                continue;
            // "*" and not "!": sshd refuses a locked account even a key.
            if (RunTool(QStringLiteral("useradd"),
                        {QStringLiteral("-M"), QStringLiteral("-u"), QString::number(uid),
                         QStringLiteral("-g"), QString::number(uid), QStringLiteral("-d"), home,
                         QStringLiteral("-s"), QStringLiteral("/bin/sh"), QStringLiteral("-p"),
                         QStringLiteral("*"), name},
                        &output) != 0) {
                RunTool(QStringLiteral("groupdel"), {name});
                failure_ = QStringLiteral("useradd: %1").arg(output);
                return;
            }
            name_ = name;
            identity_ = {uid, static_cast<gid_t>(uid), {}};
        }
        if (name_.isEmpty()) {
            failure_ = QStringLiteral("no free user number for a made-up user");
            return;
        }
        home_ = home;
        QDir().mkpath(home);
        (void)::chown(QFile::encodeName(home).constData(), identity_.uid, identity_.gid);
        ::chmod(QFile::encodeName(home).constData(), 0755);
    }
    ~MadeUpUser()
    {
        if (name_.isEmpty())
            return;
        // userdel refuses a user with processes, and a D-Bus session's
        // services may still be on their way out: those left are this run's,
        // ended each by its id.
        WaitFor(
            [this] {
                const QList<pid_t> left = processes();
                for (const pid_t pid : left)
                    ::kill(pid, SIGKILL);
                return left.isEmpty();
            },
            10000);
        RunTool(QStringLiteral("userdel"), {name_});
        if (::getgrnam(name_.toLatin1().constData()))
            RunTool(QStringLiteral("groupdel"), {name_});
    }
    MadeUpUser(const MadeUpUser&) = delete;
    MadeUpUser& operator=(const MadeUpUser&) = delete;

    const QString& failure() const { return failure_; }
    const QString& name() const { return name_; }
    const QString& home() const { return home_; }
    const Identity& identity() const { return identity_; }
    // Gives path to the user.
    bool own(const QString& path, mode_t mode) const
    {
        const QByteArray native = QFile::encodeName(path);
        return ::chown(native.constData(), identity_.uid, identity_.gid) == 0 &&
               ::chmod(native.constData(), mode) == 0;
    }

private:
    // The processes that run as the user.
    QList<pid_t> processes() const
    {
        QList<pid_t> found;
        const QStringList entries =
            QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        for (const QString& entry : entries) {
            bool number = false;
            const pid_t pid = static_cast<pid_t>(entry.toInt(&number));
            struct stat st {};
            if (number && ::stat(QFile::encodeName(QStringLiteral("/proc/") + entry).constData(), &st) == 0 &&
                st.st_uid == identity_.uid)
                found << pid;
        }
        return found;
    }

    QString name_;
    QString home_;
    QString failure_;
    Identity identity_{0, 0, {}};
};

// A server or client process in a session of its own, as root or as a user;
// ended, with everything it started, when the object goes.
class Daemon {
public:
    Daemon() = default;
    ~Daemon() { stop(); }
    Daemon(const Daemon&) = delete;
    Daemon& operator=(const Daemon&) = delete;

    // who is null for root. Returns false, with failure() set, when it does
    // not start.
    bool start(const QString& program, const QStringList& arguments, const QProcessEnvironment& environment,
               const Identity* who = nullptr)
    {
        process_ = std::make_unique<QProcess>();
        process_->setProcessChannelMode(QProcess::MergedChannels);
        process_->setProcessEnvironment(environment);
        const Identity as = who ? *who : Identity{0, 0, {}};
        const bool drop = who != nullptr;
        process_->setChildProcessModifier([as, drop] {
            ::setsid();
            if (drop && (::setgroups(0, nullptr) != 0 || ::setgid(as.gid) != 0 || ::setuid(as.uid) != 0))
                ::_exit(127);
        });
        process_->start(Tool(program), arguments);
        if (!process_->waitForStarted(10000)) {
            failure_ = QStringLiteral("%1 did not start: %2").arg(program, process_->errorString());
            return false;
        }
        pid_ = static_cast<pid_t>(process_->processId());
        return true;
    }
    // Without an event loop, QProcess learns of its child's end and output
    // only when waited on.
    bool running() const
    {
        return process_ && !process_->waitForFinished(0) && process_->state() == QProcess::Running;
    }
    QProcess& process() { return *process_; }
    // What it said so far.
    QString output()
    {
        if (process_) {
            process_->waitForReadyRead(10);
            said_ += QString::fromLocal8Bit(process_->readAll());
        }
        return said_;
    }
    const QString& failure() const { return failure_; }

    void stop()
    {
        if (pid_ <= 0)
            return;
        // The whole session: a daemon's workers, an ssh under sshfs, the
        // D-Bus session's services.
        ::kill(-pid_, SIGTERM);
        if (!process_->waitForFinished(5000)) {
            ::kill(-pid_, SIGKILL);
            process_->waitForFinished(5000);
        }
        WaitFor([this] { return ::kill(-pid_, 0) != 0; }, 5000);
        ::kill(-pid_, SIGKILL);
        pid_ = 0;
    }

private:
    std::unique_ptr<QProcess> process_;
    pid_t pid_ = 0;
    QString said_;
    QString failure_;
};

inline bool WriteText(const QString& path, const QByteArray& text, mode_t mode = 0644)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(text) != text.size())
        return false;
    file.close();
    return ::chmod(QFile::encodeName(path).constData(), mode) == 0;
}

// Debian's sshd on 127.0.0.1, letting in the given users by one key, whose
// private half is clientKey().
class SshServer {
public:
    SshServer(const QString& dir, const QStringList& users) : dir_(dir)
    {
        QDir().mkpath(dir);
        port_ = FreePort();
        const QString hostKey = dir + QStringLiteral("/host_key");
        const QString clientKey = dir + QStringLiteral("/client_key");
        QString output;
        if (RunTool(QStringLiteral("ssh-keygen"),
                    {QStringLiteral("-q"), QStringLiteral("-t"), QStringLiteral("ed25519"),
                     QStringLiteral("-N"), QString(), QStringLiteral("-f"), hostKey},
                    &output) != 0 ||
            RunTool(QStringLiteral("ssh-keygen"),
                    {QStringLiteral("-q"), QStringLiteral("-t"), QStringLiteral("ed25519"),
                     QStringLiteral("-N"), QString(), QStringLiteral("-f"), clientKey},
                    &output) != 0) {
            failure_ = QStringLiteral("ssh-keygen: %1").arg(output);
            return;
        }
        QFile::copy(clientKey + QStringLiteral(".pub"), dir + QStringLiteral("/authorized_keys"));
        // Where the package's service would have made it.
        if (::mkdir("/run/sshd", 0755) == 0)
            madePrivilegeFolder_ = true;
        const QString config = dir + QStringLiteral("/sshd_config");
        const QByteArray text = "ListenAddress 127.0.0.1\nPort " + QByteArray::number(port_) + "\nHostKey " +
                                QFile::encodeName(hostKey) + "\nPidFile " + QFile::encodeName(dir) +
                                "/sshd.pid\nAuthorizedKeysFile " + QFile::encodeName(dir) +
                                "/authorized_keys\nStrictModes no\nUsePAM no\nPasswordAuthentication no\n"
                                "KbdInteractiveAuthentication no\nPubkeyAuthentication yes\nAllowUsers " +
                                users.join(QLatin1Char(' ')).toLatin1() +
                                "\nSubsystem sftp internal-sftp\nLogLevel ERROR\n";
        if (!WriteText(config, text)) {
            failure_ = QStringLiteral("cannot write the sshd configuration");
            return;
        }
        if (!daemon_.start(QStringLiteral("sshd"),
                           {QStringLiteral("-D"), QStringLiteral("-e"), QStringLiteral("-f"), config},
                           QProcessEnvironment::systemEnvironment())) {
            failure_ = daemon_.failure();
            return;
        }
        if (!WaitFor([this] { return Listening(port_) || !daemon_.running(); }) || !daemon_.running())
            failure_ = QStringLiteral("sshd did not listen: %1").arg(daemon_.output());
    }
    ~SshServer()
    {
        daemon_.stop();
        if (madePrivilegeFolder_)
            ::rmdir("/run/sshd");
    }
    SshServer(const SshServer&) = delete;
    SshServer& operator=(const SshServer&) = delete;

    const QString& failure() const { return failure_; }
    int port() const { return port_; }
    // A copy of the client's key for who, their own, as ssh wants it.
    QString keyFor(const MadeUpUser& who) const
    {
        const QString key = dir_ + QStringLiteral("/key-") + who.name();
        QFile::remove(key);
        QFile::copy(dir_ + QStringLiteral("/client_key"), key);
        who.own(key, 0600);
        return key;
    }

private:
    QString dir_;
    int port_ = 0;
    bool madePrivilegeFolder_ = false;
    Daemon daemon_;
    QString failure_;
};

// Samba's smbd on 127.0.0.1 with one share, "share", open to guests, whose
// files are owner's.
class SambaServer {
public:
    SambaServer(const QString& dir, const QString& shared, const MadeUpUser& owner)
    {
        port_ = FreePort();
        for (const char* sub : {"state", "private", "lock", "cache", "pid", "ncalrpc", "log"})
            QDir().mkpath(dir + QLatin1Char('/') + QLatin1String(sub));
        const QByteArray d = QFile::encodeName(dir);
        const QByteArray text =
            "[global]\n"
            "interfaces = 127.0.0.1\nbind interfaces only = yes\nsmb ports = " +
            QByteArray::number(port_) +
            "\ndisable netbios = yes\nserver role = standalone server\nmap to guest = Bad User\n"
            "load printers = no\nprinting = bsd\nprintcap name = /dev/null\ndisable spoolss = yes\n"
            "state directory = " +
            d + "/state\nprivate dir = " + d + "/private\nlock directory = " + d +
            "/lock\ncache directory = " + d + "/cache\npid directory = " + d + "/pid\nncalrpc dir = " + d +
            "/ncalrpc\nlog file = " + d + "/log/log.%m\npassdb backend = tdbsam:" + d +
            "/private/passdb.tdb\n"
            "[share]\npath = " +
            QFile::encodeName(shared) +
            "\nread only = no\nguest ok = yes\nforce user = " + owner.name().toLatin1() + "\n";
        config_ = dir + QStringLiteral("/smb.conf");
        if (!WriteText(config_, text)) {
            failure_ = QStringLiteral("cannot write the Samba configuration");
            return;
        }
        if (!daemon_.start(QStringLiteral("smbd"),
                           {QStringLiteral("--foreground"), QStringLiteral("--no-process-group"),
                            QStringLiteral("-s"), config_},
                           QProcessEnvironment::systemEnvironment())) {
            failure_ = daemon_.failure();
            return;
        }
        if (!WaitFor([this] { return Listening(port_) || !daemon_.running(); }) || !daemon_.running())
            failure_ = QStringLiteral("smbd did not listen: %1").arg(daemon_.output());
    }
    SambaServer(const SambaServer&) = delete;
    SambaServer& operator=(const SambaServer&) = delete;

    const QString& failure() const { return failure_; }
    int port() const { return port_; }

private:
    int port_ = 0;
    QString config_;
    Daemon daemon_;
    QString failure_;
};

// A FUSE client that the user runs, mounted at mountPoint() until the object
// goes.
class ClientMount {
public:
    ClientMount() = default;
    ~ClientMount() { unmount(); }
    ClientMount(const ClientMount&) = delete;
    ClientMount& operator=(const ClientMount&) = delete;

    // sshfs of remote (an absolute path on the server) as account, with key.
    bool sshfs(const MadeUpUser& user, const QString& mountPoint, const SshServer& server,
               const QString& account, const QString& remote)
    {
        const QString key = server.keyFor(user);
        return mount(
            user, mountPoint, QByteArrayLiteral("fuse.sshfs"), QStringLiteral("sshfs"),
            {QStringLiteral("-f"), QStringLiteral("-o"),
             QStringLiteral("IdentityFile=%1,Port=%2,StrictHostKeyChecking=no,UserKnownHostsFile=/dev/"
                            "null,BatchMode=yes,LogLevel=ERROR")
                 .arg(key)
                 .arg(server.port()),
             account + QStringLiteral("@127.0.0.1:") + remote, mountPoint});
    }

    // smbnetfs over the Samba server's port; the share is at
    // mountPoint/127.0.0.1:PORT/share.
    bool smbnetfs(const MadeUpUser& user, const QString& mountPoint, const SambaServer& server)
    {
        const QString smb = user.home() + QStringLiteral("/.smb");
        QDir().mkpath(smb);
        user.own(smb, 0700);
        // libsmbclient reads the user's smb.conf; smbnetfs wants its own
        // configuration the user's alone.
        if (!WriteText(smb + QStringLiteral("/smb.conf"), "[global]\nclient min protocol = SMB2\n") ||
            !WriteText(smb + QStringLiteral("/smbnetfs.conf"),
                       "smb_query_browsers false\nshow_hidden_hosts true\nauth \"guest\" \"\"\n", 0600) ||
            !user.own(smb + QStringLiteral("/smb.conf"), 0600) ||
            !user.own(smb + QStringLiteral("/smbnetfs.conf"), 0600))
            return fail(QStringLiteral("cannot write smbnetfs's configuration"));
        share_ = mountPoint + QStringLiteral("/127.0.0.1:%1/share").arg(server.port());
        return mount(user, mountPoint, QByteArrayLiteral("fuse.smbnetfs"), QStringLiteral("smbnetfs"),
                     {QStringLiteral("-f"), mountPoint});
    }

    // gvfs's FUSE bridge in a D-Bus session of its own, with url mounted
    // through gio as a file manager does; the place is the one folder of
    // $XDG_RUNTIME_DIR/gvfs.
    bool gvfs(const MadeUpUser& user, const QString& runtime, const QString& url)
    {
        QDir().mkpath(runtime);
        user.own(runtime, 0700);
        mountPoint_ = runtime + QStringLiteral("/gvfs");
        // Mounted, said, then held until standard input closes.
        const QString script = QStringLiteral("gio mount -a \"$1\" </dev/null || exit 1\n"
                                              "for i in $(seq 100); do grep -q ' fuse.gvfsd-fuse ' "
                                              "/proc/self/mountinfo && break; sleep 0.1; done\n"
                                              "echo mounted\n"
                                              "cat >/dev/null\n"
                                              "gio mount -u \"$1\"\n"
                                              "fusermount3 -u \"$XDG_RUNTIME_DIR/gvfs\"\n");
        QProcessEnvironment environment = UserEnvironment(user);
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        environment.insert(QStringLiteral("GIO_USE_VOLUME_MONITOR"), QStringLiteral("unix"));
        if (!client_.start(QStringLiteral("dbus-run-session"),
                           {QStringLiteral("--"), QStringLiteral("sh"), QStringLiteral("-c"), script,
                            QStringLiteral("sh"), url},
                           environment, &user.identity()))
            return fail(client_.failure());
        type_ = QByteArrayLiteral("fuse.gvfsd-fuse");
        if (!WaitFor(
                [this] { return client_.output().contains(QLatin1String("mounted")) || !client_.running(); },
                30000) ||
            !client_.running() || MountedType(mountPoint_) != type_)
            return fail(QStringLiteral("gio mount %1 failed: %2").arg(url, client_.output()));
        mounted_ = true;
        // The place's own folder, found as the user.
        const std::string place = InChildAs(user.identity(), [this] {
            const QStringList places = QDir(mountPoint_).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
            return places.size() == 1 ? places.front().toStdString() : std::string();
        });
        if (place.empty())
            return fail(QStringLiteral("gvfs shows no place for %1").arg(url));
        share_ = mountPoint_ + QLatin1Char('/') + QString::fromStdString(place);
        return true;
    }

    const QString& failure() const { return failure_; }
    // The folder the share's files are in, as the user sees it.
    const QString& share() const { return share_; }
    void setShare(const QString& share) { share_ = share; }

    void unmount()
    {
        if (client_.running() && type_ == "fuse.gvfsd-fuse") {
            client_.process().closeWriteChannel();
            client_.process().waitForFinished(10000);
        }
        if (mounted_ && !MountedType(mountPoint_).isEmpty() &&
            RunTool(QStringLiteral("umount"), {mountPoint_}) != 0)
            RunTool(QStringLiteral("umount"), {QStringLiteral("-l"), mountPoint_});
        mounted_ = false;
        client_.stop();
    }

    static QProcessEnvironment UserEnvironment(const MadeUpUser& user)
    {
        QProcessEnvironment environment;
        environment.insert(QStringLiteral("PATH"), QStringLiteral("/usr/sbin:/usr/bin:/sbin:/bin"));
        environment.insert(QStringLiteral("HOME"), user.home());
        environment.insert(QStringLiteral("USER"), user.name());
        environment.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
        return environment;
    }

private:
    bool fail(const QString& why)
    {
        failure_ = why;
        return false;
    }

    bool mount(const MadeUpUser& user, const QString& mountPoint, const QByteArray& type,
               const QString& program, const QStringList& arguments)
    {
        mountPoint_ = mountPoint;
        type_ = type;
        QDir().mkpath(mountPoint);
        user.own(mountPoint, 0755);
        if (share_.isEmpty())
            share_ = mountPoint;
        if (!client_.start(program, arguments, UserEnvironment(user), &user.identity()))
            return fail(client_.failure());
        if (!WaitFor([&] { return MountedType(mountPoint) == type || !client_.running(); }) ||
            MountedType(mountPoint) != type)
            return fail(QStringLiteral("%1 did not mount: %2").arg(program, client_.output()));
        mounted_ = true;
        return true;
    }

    Daemon client_;
    QString mountPoint_;
    QString share_;
    QByteArray type_;
    bool mounted_ = false;
    QString failure_;
};

} // namespace shares
