#include "StateFolder.h"

#include "IoError.h"
#include "Said.h"
#include "StateBase.h"

#include <QString>

#include <cerrno>

#include <sys/stat.h>
#include <unistd.h>

namespace {

QString Shown(const QByteArray& path)
{
    return QString::fromLocal8Bit(path);
}

// The folder under which ours is made (StateBase.h); its parents are the
// user's own business, so they are made as they would be by any program that
// keeps state.
QByteArray StateBase()
{
    const std::string base = StateBaseFolder();
    if (base.empty())
        throw IoError(Said("files", "найти домашнюю папку"), QStringLiteral("$HOME"), ENOENT);
    return QByteArray::fromStdString(base);
}

void MakeFolders(const QByteArray& path)
{
    for (qsizetype slash = path.indexOf('/', 1); slash != -1; slash = path.indexOf('/', slash + 1)) {
        const QByteArray part = path.left(slash);
        if (::mkdir(part.constData(), 0700) != 0 && errno != EEXIST)
            throw IoError(Said("files", "создать папку"), Shown(part), errno);
    }
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST)
        throw IoError(Said("files", "создать папку"), Shown(path), errno);
}

// Throws IoError unless folder is a private folder of the user's; one of the
// user's that others may enter is made private again: it is ours by name, and
// nothing in it may be seen by them. A symbolic link there (as dotfile
// managers make) counts when it is the user's and leads to such a folder that
// is private already: where the user keeps it is the user's choice, and whom
// else it lets in is not ours to change. st is what lstat() says of folder.
void CheckPrivate(const QByteArray& folder, const struct stat& st)
{
    const QString opening = Said("files", "открыть папку");
    struct stat there = st;
    const bool linked = S_ISLNK(st.st_mode);
    if (linked) {
        if (st.st_uid != ::geteuid())
            throw IoError(opening, Shown(folder), Said("files", "ссылка принадлежит другому пользователю"));
        if (::stat(folder.constData(), &there) != 0)
            throw IoError(opening, Shown(folder), errno);
    }
    if (!S_ISDIR(there.st_mode))
        throw IoError(opening, Shown(folder), ENOTDIR);
    if (there.st_uid != ::geteuid())
        throw IoError(opening, Shown(folder),
                      linked ? Said("files", "ссылка ведёт в папку другого пользователя")
                             : Said("files", "папка принадлежит другому пользователю"));
    if ((there.st_mode & 077) == 0)
        return;
    if (linked)
        throw IoError(opening, Shown(folder),
                      Said("files", "ссылка ведёт в папку, в которую могут войти другие пользователи"));
    if (::chmod(folder.constData(), 0700) != 0)
        throw IoError(Said("files", "задать права папки"), Shown(folder), errno);
}

} // namespace

QByteArray StateFolder()
{
    const QByteArray folder = StateBase() + "/ombrel";
    // Made only where missing: a rewrite asks for it once a temporary file.
    struct stat st {};
    if (::lstat(folder.constData(), &st) != 0) {
        if (errno != ENOENT)
            throw IoError(Said("files", "открыть папку"), Shown(folder), errno);
        MakeFolders(folder);
        if (::lstat(folder.constData(), &st) != 0)
            throw IoError(Said("files", "открыть папку"), Shown(folder), errno);
    }
    CheckPrivate(folder, st);
    return folder;
}

QByteArray ExistingStateFolder()
{
    QByteArray folder;
    try {
        folder = StateBase() + "/ombrel";
    } catch (const IoError&) {
        return {}; // no home: nothing was ever kept there
    }
    struct stat st {};
    if (::lstat(folder.constData(), &st) != 0) {
        // Never made, or out of the user's reach: nothing of theirs is there.
        if (errno == ENOENT || errno == ENOTDIR || errno == EACCES)
            return {};
        throw IoError(Said("files", "открыть папку"), Shown(folder), errno);
    }
    CheckPrivate(folder, st);
    return folder;
}
