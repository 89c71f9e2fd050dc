#include "StateFolder.h"

#include "IoError.h"

#include <QString>

#include <cerrno>
#include <cstdlib>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString Shown(const QByteArray& path)
{
    return QString::fromLocal8Bit(path);
}

// HOME counts unless it is a folder of another user's: run with someone else's
// HOME (as sudo leaves it on some systems), the folders made on the way would
// be the runner's, in their home, and no longer theirs to use or remove.
QByteArray HomeFolder()
{
    const char* home = std::getenv("HOME");
    struct stat st {};
    if (home != nullptr && home[0] == '/' && (::stat(home, &st) != 0 || st.st_uid == ::geteuid()))
        return home;
    const passwd* entry = ::getpwuid(::geteuid());
    if (entry != nullptr && entry->pw_dir != nullptr && entry->pw_dir[0] == '/')
        return entry->pw_dir;
    throw IoError(QStringLiteral("найти домашнюю папку"), QStringLiteral("$HOME"), ENOENT);
}

// The folder under which ours is made. XDG_STATE_HOME counts only when it is
// absolute, as the base directory rules say; its parents are the user's own
// business, so they are made as they would be by any program that keeps state.
QByteArray StateBase()
{
    const char* xdg = std::getenv("XDG_STATE_HOME");
    if (xdg != nullptr && xdg[0] == '/')
        return xdg;
    return HomeFolder() + "/.local/state";
}

void MakeFolders(const QByteArray& path)
{
    for (qsizetype slash = path.indexOf('/', 1); slash != -1; slash = path.indexOf('/', slash + 1)) {
        const QByteArray part = path.left(slash);
        if (::mkdir(part.constData(), 0700) != 0 && errno != EEXIST)
            throw IoError(QStringLiteral("создать папку"), Shown(part), errno);
    }
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST)
        throw IoError(QStringLiteral("создать папку"), Shown(path), errno);
}

} // namespace

namespace {

// Throws IoError unless folder is a private folder of the user's; one of the
// user's that others may enter is made private again: it is ours by name, and
// nothing in it may be seen by them.
void CheckPrivate(const QByteArray& folder, const struct stat& st)
{
    if (!S_ISDIR(st.st_mode))
        throw IoError(QStringLiteral("открыть папку"), Shown(folder), ENOTDIR);
    if (st.st_uid != ::geteuid())
        throw IoError(QStringLiteral("открыть папку"), Shown(folder),
                      QStringLiteral("папка принадлежит другому пользователю"));
    if ((st.st_mode & 077) != 0 && ::chmod(folder.constData(), 0700) != 0)
        throw IoError(QStringLiteral("задать права папки"), Shown(folder), errno);
}

} // namespace

QByteArray StateFolder()
{
    const QByteArray folder = StateBase() + "/ombrel";
    MakeFolders(folder);
    struct stat st {};
    if (::lstat(folder.constData(), &st) != 0)
        throw IoError(QStringLiteral("открыть папку"), Shown(folder), errno);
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
        throw IoError(QStringLiteral("открыть папку"), Shown(folder), errno);
    }
    CheckPrivate(folder, st);
    return folder;
}
