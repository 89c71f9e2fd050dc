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

} // namespace

namespace {

// Throws IoError unless folder is a private folder of the user's; one of the
// user's that others may enter is made private again: it is ours by name, and
// nothing in it may be seen by them.
void CheckPrivate(const QByteArray& folder, const struct stat& st)
{
    if (!S_ISDIR(st.st_mode))
        throw IoError(Said("files", "открыть папку"), Shown(folder), ENOTDIR);
    if (st.st_uid != ::geteuid())
        throw IoError(Said("files", "открыть папку"), Shown(folder),
                      Said("files", "папка принадлежит другому пользователю"));
    if ((st.st_mode & 077) != 0 && ::chmod(folder.constData(), 0700) != 0)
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
