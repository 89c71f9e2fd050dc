#include "SwapDevices.h"

#include <QFile>

#include <climits>
#include <cstdlib>

#include <dirent.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace {

QByteArray FirstLine(const QByteArray& path)
{
    QFile file(QFile::decodeName(path));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readLine().trimmed();
}

// The device's folder under sys/dev/block, for its number.
QByteArray DeviceFolder(const QByteArray& sys, dev_t device)
{
    return sys + "/dev/block/" + QByteArray::number(major(device)) + ':' + QByteArray::number(minor(device));
}

// Whether the block device in folder is dm-crypt, or stands on dm-crypt.
bool Encrypted(const QByteArray& folder, int depth = 0)
{
    if (FirstLine(folder + "/dm/uuid").startsWith("CRYPT-"))
        return true;
    // Deep enough for any stack of devices; a loop in a broken tree ends.
    if (depth > 8)
        return false;
    DIR* const slaves = ::opendir((folder + "/slaves").constData());
    if (slaves == nullptr)
        return false;
    bool any = false;
    bool all = true;
    while (const dirent* entry = ::readdir(slaves)) {
        if (entry->d_name[0] == '.')
            continue;
        any = true;
        all = all && Encrypted(folder + "/slaves/" + entry->d_name, depth + 1);
    }
    ::closedir(slaves);
    return any && all;
}

// Whether the swap area named may put pages on a disk in the clear.
bool InTheClear(const QByteArray& name, const QByteArray& type, const QByteArray& sys)
{
    struct stat st {};
    if (::stat(name.constData(), &st) != 0)
        return true;
    if (type == "partition" && S_ISBLK(st.st_mode)) {
        const QByteArray folder = DeviceFolder(sys, st.st_rdev);
        char resolved[PATH_MAX];
        const QByteArray kernelName =
            ::realpath(folder.constData(), resolved) != nullptr ? QByteArray(resolved) : folder;
        if (kernelName.mid(kernelName.lastIndexOf('/') + 1).startsWith("zram"))
            return false;
        return !Encrypted(folder);
    }
    // A swap file: the device of the file system it lies on.
    return !Encrypted(DeviceFolder(sys, st.st_dev));
}

} // namespace

QStringList UnencryptedSwap(const QByteArray& procSwaps, const QByteArray& sys)
{
    QFile swaps(QFile::decodeName(procSwaps));
    if (!swaps.open(QIODevice::ReadOnly))
        return {};
    QStringList found;
    // "Filename Type Size Used Priority", then one line per area; a name's
    // blanks are written as \040.
    const QList<QByteArray> lines = swaps.readAll().split('\n');
    for (qsizetype n = 1; n < lines.size(); ++n) {
        const QList<QByteArray> fields = lines[n].simplified().split(' ');
        if (fields.size() < 2)
            continue;
        const QByteArray name = QByteArray(fields[0]).replace("\\040", " ");
        if (InTheClear(name, fields[1], sys))
            found << QFile::decodeName(name);
    }
    return found;
}
