#include "ShareRules.h"

#include "ReadToEnd.h"

#include <QList>

#include <fcntl.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

// Far more than any machine's mount table.
constexpr qsizetype kLongestMountTable = 4 * 1024 * 1024;

// The mount table's lines; none when it cannot be read.
QList<QByteArray> MountTable()
{
    const int fd = ::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return {};
    QByteArray table;
    const bool read = ReadToEnd(fd, table, kLongestMountTable);
    ::close(fd);
    return read ? table.split('\n') : QList<QByteArray>{};
}

// The type in a line's fields, first after the "-"; empty in a line that has none.
QByteArray TypeIn(const QList<QByteArray>& fields)
{
    const qsizetype dash = fields.indexOf(QByteArray("-"), 6);
    return dash > 0 && dash + 1 < fields.size() ? fields[dash + 1] : QByteArray();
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
    // "36 35 98:0 /mnt1 /mnt2 rw,noatime master:1 - ext3 /dev/root rw": the
    // device third, the type first after the "-". The last mount of the
    // device is the one seen.
    QByteArray type;
    for (const QByteArray& line : MountTable()) {
        const QList<QByteArray> fields = line.split(' ');
        if (fields.size() >= 7 && fields[2] == wanted)
            type = TypeIn(fields);
    }
    return type;
}

ShareRules ShareRulesOf(dev_t device)
{
    return RulesOfType(MountTypeOf(device));
}

ShareRules ShareRulesGuessed(const QByteArray& path)
{
    if (!path.startsWith('/'))
        return {};
    QByteArray type;
    qsizetype longest = -1;
    for (const QByteArray& line : MountTable()) {
        const QList<QByteArray> fields = line.split(' ');
        if (fields.size() < 7)
            continue;
        // mountinfo writes a space, tab, newline or backslash in a path as
        // \ooo: such a mount point matches no path here, and is left alone.
        const QByteArray& point = fields[4];
        const bool under = point == "/" || path == point || path.startsWith(point + '/');
        if (under && point.size() >= longest) {
            longest = point.size();
            type = TypeIn(fields);
        }
    }
    return RulesOfType(type);
}
