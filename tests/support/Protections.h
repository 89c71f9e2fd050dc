// What protects a file, as text to compare before and after: owner, group and
// mode, its ACL as getfacl shows it (read with libacl), its default ACL for a
// directory, and its extended attributes as getfattr -d -m- shows them (read
// with the system calls libattr wraps); and who of a set of users the system
// lets read it, asked of the system itself in a child per user.
#pragma once

#include "ChildProcess.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>

#include <acl/libacl.h>
#include <sys/acl.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

// The ACL of one type, one entry a line, numeric; "none" where there is none.
inline QString AclText(const QString& path, acl_type_t type)
{
    const acl_t acl = ::acl_get_file(QFile::encodeName(path).constData(), type);
    if (!acl)
        return QStringLiteral("none");
    char* text = ::acl_to_any_text(acl, nullptr, ',', TEXT_NUMERIC_IDS);
    const QString out = text && *text ? QString::fromUtf8(text) : QStringLiteral("none");
    ::acl_free(text);
    ::acl_free(acl);
    return out;
}

// Every extended attribute the caller may see but the ACLs (shown apart),
// sorted by name, as name=hex.
inline QString AttributesText(const QString& path)
{
    const QByteArray native = QFile::encodeName(path);
    char names[8192];
    const ssize_t length = ::llistxattr(native.constData(), names, sizeof names);
    QStringList out;
    for (ssize_t at = 0; at < length; at += static_cast<ssize_t>(std::strlen(names + at)) + 1) {
        const QByteArray name(names + at);
        if (name.startsWith("system.posix_acl_"))
            continue;
        char value[4096];
        const ssize_t size = ::lgetxattr(native.constData(), name.constData(), value, sizeof value);
        out << QString::fromLatin1(name + '=' + QByteArray(value, size > 0 ? size : 0).toHex());
    }
    out.sort();
    return out.isEmpty() ? QStringLiteral("none") : out.join(QLatin1Char(','));
}

// "uid:gid mode | acl | attributes": all that decides who may do what.
inline QString ProtectionsText(const QString& path)
{
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return QStringLiteral("absent");
    return QStringLiteral("%1:%2 %3 | acl %4 | attributes %5")
        .arg(st.st_uid)
        .arg(st.st_gid)
        .arg(st.st_mode & 07777, 4, 8, QLatin1Char('0'))
        .arg(AclText(path, ACL_TYPE_ACCESS), AttributesText(path));
}

// Which of the named users may open path for reading: the system decides, in
// a child that becomes each of them (needs root).
inline QStringList Readers(const QString& path, const std::vector<std::pair<QString, Identity>>& users)
{
    const QByteArray native = QFile::encodeName(path);
    QStringList readers;
    for (const auto& [name, who] : users) {
        const std::string can = InChildAs(who, [&] {
            const int fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC);
            if (fd < 0)
                return std::string("no");
            ::close(fd);
            return std::string("yes");
        });
        if (can == "yes")
            readers << name;
        else if (can != "no")
            readers << name + QStringLiteral("?") + QString::fromStdString(can);
    }
    return readers;
}

// Sets an ACL given as text ("u::rw-,u:4343:---,g::r--,m::r--,o::---").
[[nodiscard]] inline bool SetAcl(const QString& path, acl_type_t type, const char* text)
{
    const acl_t acl = ::acl_from_text(text);
    if (!acl)
        return false;
    const bool set = ::acl_set_file(QFile::encodeName(path).constData(), type, acl) == 0;
    ::acl_free(acl);
    return set;
}
