// A small tmpfs mounted on an existing directory, for a disk that fills up.
// Mounting needs root; mounted() says whether it worked and error() why not.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include <cerrno>

#include <sys/mount.h>

class SmallDisk {
public:
    // size as mount takes it: "64k", "256k".
    SmallDisk(const QString& directory, const char* size) : dir_(QFile::encodeName(directory))
    {
        const QByteArray options = QByteArray("size=") + size + ",mode=0755";
        mounted_ =
            ::mount("tmpfs", dir_.constData(), "tmpfs", MS_NOSUID | MS_NODEV, options.constData()) == 0;
        error_ = mounted_ ? 0 : errno;
    }
    ~SmallDisk()
    {
        if (mounted_)
            ::umount2(dir_.constData(), MNT_DETACH);
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool mounted() const { return mounted_; }
    int error() const { return error_; }

    // Unmounts now, and says whether the disk let go (nothing left open on it).
    bool unmount()
    {
        if (!mounted_)
            return true;
        mounted_ = ::umount(dir_.constData()) != 0;
        error_ = mounted_ ? errno : 0;
        return !mounted_;
    }

private:
    QByteArray dir_;
    bool mounted_ = false;
    int error_ = 0;
};
