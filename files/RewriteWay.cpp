#include "RewriteWay.h"

#include "ChosenFile.h"
#include "InodeFlags.h"
#include "TemporaryName.h"

#include <cerrno>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

bool InGroup(gid_t group)
{
    if (group == ::getegid())
        return true;
    const int count = ::getgroups(0, nullptr);
    if (count <= 0)
        return false;
    std::vector<gid_t> groups(static_cast<std::size_t>(count));
    const int got = ::getgroups(count, groups.data());
    for (int n = 0; n < got; ++n)
        if (groups[static_cast<std::size_t>(n)] == group)
            return true;
    return false;
}

bool MayGiveOwnerAndGroup(const struct stat& status)
{
    return ::geteuid() == 0 || (status.st_uid == ::geteuid() && InGroup(status.st_gid));
}

QString WhyInPlace(ChosenFile& file)
{
    const struct stat& status = file.status();
    if (status.st_nlink > 1)
        return QStringLiteral("у него есть другие имена, жёсткие ссылки");
    if (!MayGiveOwnerAndGroup(status))
        return QStringLiteral("новый файл не может получить его владельца и группу");
    // Asked of the system with the user's own rights, ACLs counted (an
    // immutable folder is refused here too). Anything but a plain refusal is
    // left to the new file to report.
    const QByteArray folder = DirectoryOf(file.resolvedPath());
    if (::faccessat(AT_FDCWD, folder.constData(), W_OK | X_OK, AT_EACCESS) != 0)
        return errno == EACCES || errno == EPERM ? FolderTakesNoNewFile() : QString();
    // An append-only folder takes the new file, but not over the old one.
    if (NamesStay(FolderFlags(folder)))
        return QStringLiteral("его папка помечена только для дописывания (флаг a), в ней не заменить файл");
    return {};
}

QString FolderTakesNoNewFile()
{
    return QStringLiteral("в его папке нельзя создать новый файл");
}
