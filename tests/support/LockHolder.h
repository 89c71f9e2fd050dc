// Another program's lock on a file, of each kind programs take: flock on the
// whole file, an fcntl lock on an open file description, a classic fcntl
// record lock, which belongs to a process and so is held by a child, and a
// read lease (F_SETLEASE), held by a child too, since the system signals the
// holder when someone opens the file for writing. The lease holder never lets
// go; the system would break the lease only after its lease-break-time (45 s
// by default), so an open that waits for it shows as a run that hangs and then
// changes the file under the holder.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include <csignal>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

class LockHolder {
public:
    enum Kind { Flock, OpenFileDescription, Process, Lease };

    LockHolder(const QString& path, Kind kind)
    {
        const QByteArray native = QFile::encodeName(path);
        if (kind == Flock || kind == OpenFileDescription) {
            // Both kinds belong to an open file description, so a second open
            // here meets the lock as another program would.
            fd_ = ::open(native.constData(), O_RDWR | O_CLOEXEC);
            struct flock range = WholeFile();
            held_ = fd_ >= 0 &&
                    (kind == Flock ? ::flock(fd_, LOCK_EX) == 0 : ::fcntl(fd_, F_OFD_SETLK, &range) == 0);
            return;
        }
        int ready[2];
        if (::pipe(ready) != 0)
            return;
        child_ = ::fork();
        if (child_ == 0) {
            char locked = 'n';
            if (kind == Lease) {
                // The lease needs the file open for reading only, and owned by
                // the holder (or CAP_LEASE). Its break signal is ignored.
                ::signal(SIGIO, SIG_IGN);
                const int fd = ::open(native.constData(), O_RDONLY);
                locked = fd >= 0 && ::fcntl(fd, F_SETLEASE, F_RDLCK) == 0 ? 'y' : 'n';
            } else {
                const int fd = ::open(native.constData(), O_RDWR);
                struct flock range = WholeFile();
                locked = fd >= 0 && ::fcntl(fd, F_SETLK, &range) == 0 ? 'y' : 'n';
            }
            (void)!::write(ready[1], &locked, 1);
            ::pause();
            ::_exit(0);
        }
        ::close(ready[1]);
        char locked = 'n';
        held_ = ::read(ready[0], &locked, 1) == 1 && locked == 'y';
        ::close(ready[0]);
    }
    ~LockHolder() { release(); }
    LockHolder(const LockHolder&) = delete;
    LockHolder& operator=(const LockHolder&) = delete;

    bool held() const { return held_; }
    void release()
    {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
        if (child_ > 0) {
            ::kill(child_, SIGKILL);
            ::waitpid(child_, nullptr, 0);
        }
        child_ = -1;
    }

private:
    static struct flock WholeFile()
    {
        struct flock range {};
        range.l_type = F_WRLCK;
        range.l_whence = SEEK_SET;
        return range;
    }

    int fd_ = -1;
    pid_t child_ = -1;
    bool held_ = false;
};
