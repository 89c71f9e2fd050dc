/*
 * Turns the names given into one flat list of files, walking each folder depth first. A folder is
 * read whole and closed before its entries are looked at, so no descriptor stays open while the
 * walk goes deeper. A folder or entry that cannot be read is told and clears allRead, and the walk
 * goes on with what comes after it.
 */
#include "FileTree.h"

#include "Md5sumList.h"
#include "MessageLanguage.h"
#include "TerminalOutput.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// why: its text, or its bytes where it names a file.
void LeftAlone(const QByteArray& path, const QByteArray& why)
{
    Complain(CheckedName(path) + ": " + why);
}

void LeftAlone(const QByteArray& path, const QString& why)
{
    LeftAlone(path, why.toUtf8());
}

QString SystemReason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

QByteArray Joined(const QByteArray& folder, const QByteArray& name)
{
    return folder.endsWith('/') ? folder + name : folder + '/' + name;
}

// The names in folder, "." and ".." aside, sorted by their bytes. Only a
// folder given by name is reached through a link.
bool Entries(const QByteArray& folder, bool given, QList<QByteArray>& names)
{
    // An entry that Walk saw as a folder may have become a link since; O_NOFOLLOW then makes the
    // open fail.
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | (given ? 0 : O_NOFOLLOW));
    DIR* const listing = fd >= 0 ? ::fdopendir(fd) : nullptr;
    if (listing == nullptr) {
        // Kept before close() can change it. A descriptor that fdopendir() did not take over is
        // still to be closed here.
        const int error = errno;
        if (fd >= 0)
            ::close(fd);
        LeftAlone(folder, SystemReason(error));
        return false;
    }
    // readdir() gives null at the end and on an error alike; errno, cleared first, tells the two
    // apart.
    errno = 0;
    while (const dirent* entry = ::readdir(listing)) {
        const QByteArray name(entry->d_name);
        if (name != "." && name != "..")
            names << name;
    }
    const int error = errno;
    ::closedir(listing);
    if (error != 0) {
        LeftAlone(folder, SystemReason(error));
        return false;
    }
    // Walk's binary search for a backup's original relies on this order too.
    std::sort(names.begin(), names.end());
    return true;
}

void Walk(const QByteArray& folder, bool given, FileTree& tree)
{
    QList<QByteArray> names;
    if (!Entries(folder, given, names)) {
        tree.allRead = false;
        return;
    }
    for (const QByteArray& name : names) {
        const QByteArray path = Joined(folder, name);
        struct stat st {};
        if (::lstat(path.constData(), &st) != 0) {
            // Gone meanwhile: nothing there to do.
            if (errno != ENOENT) {
                LeftAlone(path, SystemReason(errno));
                tree.allRead = false;
            }
            continue;
        }
        if (S_ISDIR(st.st_mode)) {
            Walk(path, false, tree);
        } else if (S_ISLNK(st.st_mode)) {
            LeftAlone(path, Translated("FileTree", "symbolic link, not followed"));
        } else if (!S_ISREG(st.st_mode)) {
            LeftAlone(path, Translated("FileTree", "not a regular file, left alone"));
        } else if (name.endsWith(".bak") &&
                   std::binary_search(names.cbegin(), names.cend(), name.chopped(4))) {
            // "a.txt.bak" comes here only when "a.txt" is among the same folder's names, whatever
            // kind of entry that is; alone, it is listed as a file.
            LeftAlone(path, Translated("FileTree", "backup copy of %1, left alone")
                                .toUtf8()
                                .replace("%1", CheckedName(Joined(folder, name.chopped(4)))));
        } else {
            tree.files.append({QFile::decodeName(path), path});
        }
    }
}

} // namespace

FileTree FilesBelow(const QList<NamedFile>& names)
{
    FileTree tree;
    for (const NamedFile& named : names) {
        const QByteArray path = ShownName(named);
        struct stat st {};
        // stat() follows a link, unlike the lstat() in Walk. A name it fails on stays in the list
        // and leaves allRead as it is.
        if (::stat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode))
            Walk(path, true, tree);
        else
            tree.files.append(named);
    }
    return tree;
}
