#include "ShareRules.h"

#include "ReadToEnd.h"

#include <QList>

#include <mutex>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

// Far more than any machine's mount table.
constexpr qsizetype kLongestMountTable = 4 * 1024 * 1024;

// One line of the mount table, as far as the rules need it.
struct Mount {
    QByteArray device; // "major:minor"
    QByteArray type;
};

// "36 35 98:0 /mnt1 /mnt2 rw,noatime master:1 - ext3 /dev/root rw": the
// device third, the type first after the "-".
std::vector<Mount> Parsed(const QByteArray& table)
{
    std::vector<Mount> mounts;
    for (const QByteArray& line : table.split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        const qsizetype dash = fields.size() < 7 ? -1 : fields.indexOf(QByteArray("-"), 6);
        if (dash > 0 && dash + 1 < fields.size())
            mounts.push_back({fields[2], fields[dash + 1]});
    }
    return mounts;
}

// The mount table, read again only once the system says it changed: a
// descriptor kept open on mountinfo is marked by poll at every mount and
// unmount (proc(5)). Reading and parsing it costs about 40 µs, and a rewrite
// asks several times. A child process of a fork opens its own, since the two
// would share one mark.
class MountTable {
public:
    std::vector<Mount> mounts()
    {
        const std::lock_guard<std::mutex> hold(mutex_);
        if (owner_ != ::getpid()) {
            if (fd_ >= 0)
                ::close(fd_);
            fd_ = ::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
            owner_ = ::getpid();
            loaded_ = false;
        }
        if (fd_ < 0)
            return {};
        pollfd changed{fd_, POLLPRI, 0};
        if (::poll(&changed, 1, 0) > 0 && (changed.revents & (POLLPRI | POLLERR)) != 0)
            loaded_ = false;
        if (!loaded_) {
            QByteArray table;
            if (::lseek(fd_, 0, SEEK_SET) != 0 || !ReadToEnd(fd_, table, kLongestMountTable))
                return {};
            mounts_ = Parsed(table);
            loaded_ = true;
        }
        return mounts_;
    }

private:
    std::mutex mutex_;
    pid_t owner_ = 0;
    int fd_ = -1;
    bool loaded_ = false;
    std::vector<Mount> mounts_;
};

MountTable& Table()
{
    static MountTable table;
    return table;
}

ShareRules RulesOfType(const QByteArray& type)
{
    if (type == "fuse.smbnetfs")
        return {true, true, true, false};
    // The kernel's client makes hard links where the server's POSIX
    // extensions allow them.
    if (type == "cifs" || type == "smb3")
        return {false, true, false, false};
    // gvfs keeps no SMB handle open across calls: a rename over a file it
    // has open for reading goes through.
    if (type == "fuse.gvfsd-fuse")
        return {false, false, true, true};
    return {};
}

} // namespace

QByteArray MountTypeOf(dev_t device)
{
    const QByteArray wanted = QByteArray::number(major(device)) + ':' + QByteArray::number(minor(device));
    // The last mount of the device is the one seen.
    QByteArray type;
    for (const Mount& mount : Table().mounts())
        if (mount.device == wanted)
            type = mount.type;
    return type;
}

ShareRules ShareRulesOf(dev_t device)
{
    return RulesOfType(MountTypeOf(device));
}
