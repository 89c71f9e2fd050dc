#include "ShareRules.h"

#include "ReadToEnd.h"

#include <QList>

#include <fcntl.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

// Far more than any machine's mount table.
constexpr qsizetype kLongestMountTable = 4 * 1024 * 1024;

// mountinfo escapes a space, tab, newline and backslash in a path as \ooo.
QByteArray Unescaped(const QByteArray& field)
{
    QByteArray out;
    for (qsizetype n = 0; n < field.size(); ++n) {
        if (field[n] == '\\' && n + 3 < field.size()) {
            bool ok = false;
            const int code = field.mid(n + 1, 3).toInt(&ok, 8);
            if (ok) {
                out += static_cast<char>(code);
                n += 3;
                continue;
            }
        }
        out += field[n];
    }
    return out;
}

} // namespace

MountOf MountOfDevice(dev_t device)
{
    const int fd = ::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return {};
    QByteArray table;
    const bool read = ReadToEnd(fd, table, kLongestMountTable);
    ::close(fd);
    if (!read)
        return {};
    const QByteArray wanted = QByteArray::number(major(device)) + ':' + QByteArray::number(minor(device));
    // "36 35 98:0 /mnt1 /mnt2 rw,noatime master:1 - ext3 /dev/root rw": the
    // device third, the mount point fifth, the type first after the "-".
    MountOf found;
    for (const QByteArray& line : table.split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        if (fields.size() < 7 || fields[2] != wanted)
            continue;
        const qsizetype dash = fields.indexOf(QByteArray("-"), 6);
        if (dash < 0 || dash + 1 >= fields.size())
            continue;
        // The last mount of the device is the one seen.
        found = {fields[dash + 1], Unescaped(fields[4])};
    }
    return found;
}

ShareRules ShareRulesOf(dev_t device, const QByteArray& path)
{
    const MountOf mount = MountOfDevice(device);
    if (mount.type == "fuse.smbnetfs")
        return {true, true};
    if (mount.type == "cifs" || mount.type == "smb3")
        return {false, true};
    if (mount.type == "fuse.gvfsd-fuse") {
        // Each place gvfs mounts is a folder of its mount: smb-share:server=…
        const QByteArray inside = path.mid(mount.point.size() + 1);
        return {false, path.startsWith(mount.point + '/') && inside.startsWith("smb-share:")};
    }
    return {};
}
