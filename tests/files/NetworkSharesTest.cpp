// Files on the network shares office users keep them on, through the clients
// desktops mount them with, every server on 127.0.0.1 (ShareServers.h):
//   - sshfs, the server account the user's own uid, and another uid (sshfs's
//     default mapping shows the server's numbers: the file looks like someone
//     else's, and is rewritten in place);
//   - smbnetfs against Samba (no extended-attribute call may be made there, and
//     SMB's sharing rules refuse to rename over an open file);
//   - gvfs's FUSE bridge, SMB and SFTP, mounted by gio in a D-Bus session of
//     its own (it opens no existing file for writing).
// On each, a made-up user encrypts with the backup, decrypts, encrypts
// without it, and digests the file (the window's run and ombrel --md5); the bytes are checked against the
// format and the backup against the plain file. A decrypt that another program's change stops just before its
// rename leaves no plain text anywhere: not on the share (whose folder is looked at on the server's own disk
// too), not in the state folder. Nothing is left beside the file or in the state folder.
//
// Needs root, /dev/fuse and the servers' and clients' packages; skipped,
// saying why, where any is missing.
#include "IoError.h"
#include "Md5Run.h"
#include "Rc4Run.h"
#include "Rc4TestSupport.h"
#include "ShareServers.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDirIterator>
#include <QProcess>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

using namespace rc4test;
using namespace shares;

namespace {

enum class Client { SshfsSameUid, SshfsOtherUid, Smbnetfs, GvfsSmb, GvfsSftp };

struct Share {
    const char* name;
    Client client;
    QStringList tools;
};

const QStringList kSsh{QStringLiteral("sshd"), QStringLiteral("ssh-keygen")};
const QStringList kSamba{QStringLiteral("smbd")};
const QStringList kGvfs{QStringLiteral("dbus-run-session"),        QStringLiteral("gio"),
                        QStringLiteral("/usr/libexec/gvfsd-fuse"), QStringLiteral("/usr/libexec/gvfsd-smb"),
                        QStringLiteral("/usr/libexec/gvfsd-sftp"), QStringLiteral("fusermount3")};
const QStringList kUsers{QStringLiteral("useradd"), QStringLiteral("userdel"), QStringLiteral("groupadd")};

const Share kShares[] = {
    {"sshfs_same_uid", Client::SshfsSameUid, kUsers + kSsh + QStringList{QStringLiteral("sshfs")}},
    {"sshfs_other_uid", Client::SshfsOtherUid, kUsers + kSsh + QStringList{QStringLiteral("sshfs")}},
    {"smbnetfs", Client::Smbnetfs, kUsers + kSamba + QStringList{QStringLiteral("smbnetfs")}},
    {"gvfs_smb", Client::GvfsSmb, kUsers + kSamba + kGvfs},
    {"gvfs_sftp", Client::GvfsSftp, kUsers + kSsh + kGvfs},
};

void PrintTo(const Share& share, std::ostream* out)
{
    *out << share.name;
}

// The share set up for one case: the servers, the users, the mount, and the
// folder on the server's own disk that the share's folder is.
class SharedFolder {
public:
    SharedFolder(const Share& share, const QString& root) { setUp(share, root); }
    ~SharedFolder()
    {
        // The clients before their servers, the users last.
        mount_.reset();
        samba_.reset();
        ssh_.reset();
    }
    SharedFolder(const SharedFolder&) = delete;
    SharedFolder& operator=(const SharedFolder&) = delete;

    const QString& skip() const { return skip_; }
    const QString& failure() const { return failure_; }
    const MadeUpUser& user() const { return *user_; }
    // The folder as the user sees it through the client.
    const QString& folder() const { return mount_->share(); }
    // The same folder on the server's disk.
    const QString& backing() const { return backing_; }

private:
    void setUp(const Share& share, const QString& root)
    {
        if (skip_ = WhyNot(share.tools); !skip_.isEmpty())
            return;
        user_ = std::make_unique<MadeUpUser>(root + QStringLiteral("/home"));
        if (!user_->failure().isEmpty())
            return fail(user_->failure());
        backing_ = root + QStringLiteral("/served");
        QDir().mkpath(backing_);
        const MadeUpUser* owner = user_.get();
        if (share.client == Client::SshfsOtherUid) {
            remote_ = std::make_unique<MadeUpUser>(root + QStringLiteral("/remote-home"));
            if (!remote_->failure().isEmpty())
                return fail(remote_->failure());
            owner = remote_.get();
        }
        owner->own(backing_, 0755);
        mount_ = std::make_unique<ClientMount>();
        const QString point = root + QStringLiteral("/mnt");
        switch (share.client) {
        case Client::SshfsSameUid:
        case Client::SshfsOtherUid:
        case Client::GvfsSftp: {
            ssh_ = std::make_unique<SshServer>(root + QStringLiteral("/sshd"),
                                               QStringList{user_->name(), owner->name()});
            if (!ssh_->failure().isEmpty())
                return fail(ssh_->failure());
            if (share.client != Client::GvfsSftp) {
                if (!mount_->sshfs(*user_, point, *ssh_, owner->name(), backing_))
                    return fail(mount_->failure());
                break;
            }
            // gvfs's ssh finds its key and settings in the user's own ~/.ssh.
            const QString dotSsh = user_->home() + QStringLiteral("/.ssh");
            QDir().mkpath(dotSsh);
            user_->own(dotSsh, 0700);
            const QString key = ssh_->keyFor(*user_);
            if (!WriteText(
                    dotSsh + QStringLiteral("/config"),
                    "Host 127.0.0.1\n  IdentityFile " + QFile::encodeName(key) +
                        "\n  StrictHostKeyChecking no\n  UserKnownHostsFile /dev/null\n  LogLevel ERROR\n",
                    0600) ||
                !user_->own(dotSsh + QStringLiteral("/config"), 0600))
                return fail(QStringLiteral("cannot write the user's ssh configuration"));
            if (!mount_->gvfs(*user_, root + QStringLiteral("/run"),
                              QStringLiteral("sftp://%1@127.0.0.1:%2/").arg(user_->name()).arg(ssh_->port())))
                return fail(mount_->failure());
            // The place is the server's whole tree.
            mount_->setShare(mount_->share() + backing_);
            break;
        }
        case Client::Smbnetfs:
        case Client::GvfsSmb:
            samba_ = std::make_unique<SambaServer>(root + QStringLiteral("/samba"), backing_, *owner);
            if (!samba_->failure().isEmpty())
                return fail(samba_->failure());
            if (share.client == Client::Smbnetfs
                    ? !mount_->smbnetfs(*user_, point, *samba_)
                    : !mount_->gvfs(*user_, root + QStringLiteral("/run"),
                                    QStringLiteral("smb://127.0.0.1:%1/share").arg(samba_->port())))
                return fail(mount_->failure());
            break;
        }
    }
    void fail(const QString& why) { failure_ = why; }

    QString skip_;
    QString failure_;
    QString backing_;
    std::unique_ptr<MadeUpUser> user_;
    std::unique_ptr<MadeUpUser> remote_;
    std::unique_ptr<SshServer> ssh_;
    std::unique_ptr<SambaServer> samba_;
    std::unique_ptr<ClientMount> mount_;
};

class NetworkShares : public ::testing::TestWithParam<Share> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(root_.isValid());
        // The made-up users must reach their homes and the mount points.
        ASSERT_EQ(::chmod(QFile::encodeName(root_.path()).constData(), 0755), 0);
    }
    QTemporaryDir root_;
};

const QString kKey = QStringLiteral("ключ");

QString Problem(const char* what, const QString& detail = {})
{
    return QLatin1String(what) + (detail.isEmpty() ? QString() : QStringLiteral(": ") + detail) +
           QLatin1Char('\n');
}

// The files under folder whose bytes hold piece, and every file at all in the
// state folder's own folders of killed runs' work.
QString Traces(const QString& folder, const QByteArray& piece)
{
    QString found;
    QDirIterator walk(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (walk.hasNext()) {
        const QString path = walk.next();
        if (ReadFile(path).contains(piece))
            found += path + QLatin1Char(' ');
    }
    return found;
}

QString StateLeftovers()
{
    const QString state = QString::fromLocal8Bit(qgetenv("XDG_STATE_HOME")) + QStringLiteral("/ombrel");
    QString found;
    QDirIterator walk(state, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (walk.hasNext())
        found += walk.next() + QLatin1Char(' ');
    return found;
}

// Writes the file whole, as a program on the share does: with the mode the
// client gives it (gvfs sets none).
bool Write(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size() &&
           file.flush();
}

// What `ombrel --md5 path` printed, run as the user from program.
QByteArray CommandDigest(const QString& program, const QString& path)
{
    QProcess process;
    process.start(program, {QStringLiteral("--md5"), path});
    if (!process.waitForFinished(30000))
        return "did not finish";
    return process.readAllStandardOutput() + process.readAllStandardError();
}

// Every run on folder, as the user: what went wrong, or nothing. program is
// the built program, where the user may run it.
std::string EveryRun(const QString& folder, const QByteArray& plain, const QString& program)
{
    const QString path = folder + QStringLiteral("/doc.txt");
    const QString backup = path + QStringLiteral(".bak");
    const QByteArray encrypted = ReferenceEncrypted("\xEA\xEB\xFE\xF7"_b, plain);
    const QStringList alone{QStringLiteral("doc.txt")};
    QString problems;
    const auto run = [&](bool withBackup, const std::function<void(FakeWindow&)>& onPump = {}) {
        FakeWindow window = WindowFor(path, kKey, withBackup);
        window.onPump = onPump;
        RC4FileRun(window);
        return window.messages.join(u'\n');
    };
    if (!Write(path, plain))
        return "cannot write the file on the share";

    if (const QString said = run(true); !said.isEmpty())
        problems += Problem("encrypting with the backup said", said);
    if (ReadFile(path) != encrypted)
        problems += Problem("the file is not the format's encrypted file");
    if (ReadFile(backup) != plain)
        problems += Problem("the backup is not the plain file");
    if (Entries(folder) != QStringList{QStringLiteral("doc.txt"), QStringLiteral("doc.txt.bak")})
        problems += Problem("beside the file after encrypting", Entries(folder).join(u' '));

    if (const QString said = run(false); !said.isEmpty())
        problems += Problem("decrypting said", said);
    if (ReadFile(path) != plain)
        problems += Problem("the decrypted file is not the plain file");
    if (!QFile::remove(backup))
        problems += Problem("cannot remove the backup");

    if (const QString said = run(false); !said.isEmpty())
        problems += Problem("encrypting without the backup said", said);
    if (ReadFile(path) != encrypted)
        problems += Problem("the file encrypted without the backup is not the format's");
    if (Entries(folder) != alone)
        problems +=
            Problem("beside the file after encrypting without the backup", Entries(folder).join(u' '));

    FakeWindow digest;
    digest.file = path;
    MD5FileRun(digest);
    if (!digest.messages.isEmpty() || digest.key != ReferenceDigestText(encrypted))
        problems += Problem("the digest", digest.key + QLatin1Char(' ') + digest.messages.join(u' '));
    const QByteArray line = QCryptographicHash::hash(encrypted, QCryptographicHash::Md5).toHex() + "  " +
                            QFile::encodeName(path) + '\n';
    if (const QByteArray printed = CommandDigest(program, path); printed != line)
        problems += Problem("ombrel --md5 printed", QString::fromUtf8(printed));

    // Another program changes the file while it is decrypted: the run stops
    // before its rename, and its plain text is nowhere. It appends where the
    // client opens the file for writing, else writes it anew (gvfs).
    const QByteArray changed = encrypted + '!';
    bool done = false;
    const QString said = run(false, [&](FakeWindow&) {
        if (done)
            return;
        done = true;
        const QByteArray native = QFile::encodeName(path);
        const int fd = ::open(native.constData(), O_WRONLY | O_CLOEXEC);
        if (fd >= 0) {
            (void)!::pwrite(fd, "!", 1, static_cast<off_t>(encrypted.size()));
            ::close(fd);
        } else {
            (void)Write(path, changed);
        }
    });
    if (!said.contains(QStringLiteral("изменила")))
        problems += Problem("a decrypt the file changed under was not stopped", said);
    if (ReadFile(path) != changed)
        problems += Problem("the stopped decrypt did not leave the other program's change");
    if (Entries(folder) != alone)
        problems += Problem("beside the file after the stopped decrypt", Entries(folder).join(u' '));
    const QByteArray piece = plain.mid(1000, 64);
    if (const QString traces = Traces(folder, piece); !traces.isEmpty())
        problems += Problem("plain text on the share", traces);
    if (const QString traces = Traces(QString::fromLocal8Bit(qgetenv("XDG_STATE_HOME")), piece);
        !traces.isEmpty())
        problems += Problem("plain text in the state folder", traces);
    if (const QString left = StateLeftovers(); !left.isEmpty())
        problems += Problem("left in the state folder", left);
    return problems.toStdString();
}

TEST_P(NetworkShares, UserEncryptsDecryptsAndDigestsAndNothingIsLeft)
{
    const Share& share = GetParam();
    const SharedFolder shared(share, root_.path());
    if (!shared.skip().isEmpty())
        GTEST_SKIP() << share.name << ": " << shared.skip().toStdString();
    ASSERT_TRUE(shared.failure().isEmpty()) << shared.failure().toStdString();

    // The program where the user may run it, with its libraries beside it, as
    // an installed program stands: the build tree may be out of their reach.
    const QString program = root_.filePath(QStringLiteral("program"));
    ASSERT_TRUE(QDir().mkpath(program));
    ASSERT_EQ(::chmod(QFile::encodeName(program).constData(), 0755), 0);
    for (const char* name : {"ombrel", "libombrel-program.so", "libombrel-window.so"}) {
        const QString from =
            QFileInfo(QStringLiteral(OMBREL_PROGRAM)).absolutePath() + QLatin1Char('/') + QLatin1String(name);
        const QString to = program + QLatin1Char('/') + QLatin1String(name);
        ASSERT_TRUE(QFile::copy(from, to)) << name;
        ASSERT_EQ(::chmod(QFile::encodeName(to).constData(), 0755), 0);
    }

    const QByteArray plain = RandomBytes(100'000, 29);
    EXPECT_EQ(
        InChildAs(shared.user().identity(),
                  [&] { return EveryRun(shared.folder(), plain, program + QStringLiteral("/ombrel")); }),
        "");
    // What the server holds: the file alone, encrypted and changed by the other
    // program; no hidden temporary that the client does not show.
    EXPECT_EQ(Entries(shared.backing()), QStringList{QStringLiteral("doc.txt")});
    EXPECT_TRUE(ReadFile(shared.backing() + QStringLiteral("/doc.txt")) ==
                ReferenceEncrypted("\xEA\xEB\xFE\xF7"_b, plain) + '!');
}

// gvfs opens no file for writing, so the in-place way cannot be had there: a
// file that only it could keep (here, in a folder the user may not add to) is
// refused, saying so, and left as it was.
TEST_F(NetworkShares, OnGvfsAFileOnlyTheInPlaceWayCouldKeepIsRefusedSayingWhy)
{
    const Share& share = kShares[4];
    ASSERT_EQ(std::string(share.name), "gvfs_sftp");
    const SharedFolder shared(share, root_.path());
    if (!shared.skip().isEmpty())
        GTEST_SKIP() << share.name << ": " << shared.skip().toStdString();
    ASSERT_TRUE(shared.failure().isEmpty()) << shared.failure().toStdString();
    // The folder is root's, the file in it the user's.
    const QString locked = shared.backing() + QStringLiteral("/locked");
    ASSERT_TRUE(QDir().mkpath(locked));
    const QByteArray plain = RandomBytes(5'000, 31);
    ASSERT_TRUE(WriteFile(locked + QStringLiteral("/doc.txt"), plain));
    ASSERT_TRUE(shared.user().own(locked + QStringLiteral("/doc.txt"), 0644));

    const QString path = shared.folder() + QStringLiteral("/locked/doc.txt");
    const std::string said = InChildAs(shared.user().identity(), [&] {
        FakeWindow window = WindowFor(path, kKey, true);
        RC4FileRun(window);
        return window.messages.join(u'\n').toStdString();
    });
    EXPECT_EQ(said,
              IoError(QStringLiteral("изменить файл"), path,
                      QStringLiteral("его можно изменить только на месте (в его папке нельзя создать новый "
                                     "файл), а эта файловая система не даёт открыть его для записи"))
                  .message()
                  .toStdString());
    EXPECT_TRUE(ReadFile(locked + QStringLiteral("/doc.txt")) == plain);
    EXPECT_EQ(Entries(locked), QStringList{QStringLiteral("doc.txt")});
}

// smbnetfs answers an extended-attribute call with EIO, and then every call
// for seconds: a run in those seconds says which call failed and why, not
// that there is no file.
TEST_F(NetworkShares, OnSmbnetfsAnInputOutputErrorIsSaidAsOneNotAsAMissingFile)
{
    const Share& share = kShares[2];
    ASSERT_EQ(std::string(share.name), "smbnetfs");
    const SharedFolder shared(share, root_.path());
    if (!shared.skip().isEmpty())
        GTEST_SKIP() << share.name << ": " << shared.skip().toStdString();
    ASSERT_TRUE(shared.failure().isEmpty()) << shared.failure().toStdString();

    const QString path = shared.folder() + QStringLiteral("/doc.txt");
    const std::string said = InChildAs(shared.user().identity(), [&] {
        if (!Write(path, RandomBytes(5'000, 37)))
            return std::string("cannot write the file on the share");
        const QByteArray native = QFile::encodeName(path);
        if (::listxattr(native.constData(), nullptr, 0) >= 0 || errno != EIO)
            return std::string("smbnetfs no longer answers an attribute call with EIO");
        FakeWindow window = WindowFor(path, kKey, true);
        RC4FileRun(window);
        return window.messages.join(u'\n').toStdString();
    });
    EXPECT_EQ(said.find("Файл не существует"), std::string::npos) << said;
    EXPECT_NE(said.find(QString::fromLocal8Bit(std::strerror(EIO)).toStdString()), std::string::npos) << said;
}

// A run killed while its hidden temporary stands on the share leaves it, and
// its record; the next run of any kind removes both, although SMB's sharing
// rules refuse to rename or remove a file that a handle holds open.
TEST_F(NetworkShares, OnSmbnetfsWhatAKilledRunLeftIsRemovedByTheNextRun)
{
    const Share& share = kShares[2];
    ASSERT_EQ(std::string(share.name), "smbnetfs");
    const SharedFolder shared(share, root_.path());
    if (!shared.skip().isEmpty())
        GTEST_SKIP() << share.name << ": " << shared.skip().toStdString();
    ASSERT_TRUE(shared.failure().isEmpty()) << shared.failure().toStdString();
    const QString state = root_.filePath(QStringLiteral("state"));
    ASSERT_TRUE(QDir().mkpath(state));
    ASSERT_TRUE(shared.user().own(state, 0700));

    const QString path = shared.folder() + QStringLiteral("/doc.txt");
    const std::string report = InChildAs(shared.user().identity(), [&] {
        ::setenv("XDG_STATE_HOME", QFile::encodeName(state).constData(), 1);
        // Looked for on the server's own disk, which the client's caches do
        // not hold back.
        const auto leftovers = [&] { return Entries(shared.backing()).filter(QStringLiteral(".ombrel-")); };
        // Killed the moment its temporary shows; tried again where the run
        // was done before that.
        for (int attempt = 0; attempt < 20 && leftovers().isEmpty(); ++attempt) {
            if (!Write(path, RandomBytes(524'288, 41)))
                return std::string("cannot write the file on the share");
            const pid_t run = ::fork();
            if (run == 0) {
                FakeWindow window = WindowFor(path, kKey, false);
                RC4FileRun(window);
                ::_exit(0);
            }
            while (leftovers().isEmpty() && ::waitpid(run, nullptr, WNOHANG) == 0)
                ::usleep(200);
            ::kill(run, SIGKILL);
            ::waitpid(run, nullptr, 0);
        }
        if (leftovers().isEmpty())
            return std::string("no run was killed while its temporary stood");
        FakeWindow next;
        next.file = path;
        MD5FileRun(next);
        QString problems;
        if (!next.messages.isEmpty())
            problems += Problem("the next run said", next.messages.join(u' '));
        if (!leftovers().isEmpty())
            problems += Problem("left on the share", leftovers().join(u' '));
        if (const QString left = StateLeftovers(); !left.isEmpty())
            problems += Problem("left in the state folder", left);
        return problems.toStdString();
    });
    EXPECT_EQ(report, "");
    EXPECT_EQ(Entries(shared.backing()), QStringList{QStringLiteral("doc.txt")});
}

INSTANTIATE_TEST_SUITE_P(Clients, NetworkShares, ::testing::ValuesIn(kShares),
                         [](const ::testing::TestParamInfo<Share>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
