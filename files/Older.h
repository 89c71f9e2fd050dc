// What stood under a name before a new file replaced it (an older backup),
// held open so that it can be put back, with its protections, if what follows
// fails; or the note that the name was free, so that the new file can be
// taken off it again. On a share whose sharing rules refuse to rename over an
// open file (ShareRules.h), its bytes are held instead of a handle on it, and
// what comes back has its owner, group and mode.
#pragma once

#include "SecretBytes.h"

#include <QByteArray>
#include <QString>

#include <sys/stat.h>

class Older {
public:
    // Throws IoError when what stands there cannot be kept.
    Older(const QByteArray& target, const QString& shownPath);
    ~Older();
    Older(const Older&) = delete;
    Older& operator=(const Older&) = delete;

    // Puts back what was there. Best effort: the caller is already reporting
    // a failure, and at worst the name holds the whole new copy.
    void restore() noexcept;

private:
    QByteArray target_;
    QString shownPath_;
    int fd_ = -1;
    struct stat status_ {};
    bool free_ = false;
    bool held_ = false; // its bytes, not a handle
    SecretBytes bytes_; // the older copy may be a plain text
};
