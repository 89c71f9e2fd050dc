#include "UsersCopy.h"

#include "ChosenFile.h"
#include "IoError.h"
#include "RewriteWay.h"
#include "ShareRules.h"

#include <acl/libacl.h>
#include <attr/libattr.h>
#include <sys/acl.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// An ACL freed when it goes.
class Acl {
public:
    explicit Acl(acl_t acl) : acl_(acl) {}
    ~Acl()
    {
        if (acl_)
            ::acl_free(acl_);
    }
    Acl(const Acl&) = delete;
    Acl& operator=(const Acl&) = delete;
    acl_t get() const { return acl_; }

private:
    acl_t acl_;
};

// Rights as a mode digit, so that & intersects them: 5 & 6 leaves 4, read only. A set that cannot
// be read counts as no rights.
unsigned Permissions(acl_entry_t entry)
{
    acl_permset_t set = nullptr;
    if (::acl_get_permset(entry, &set) != 0)
        return 0;
    return (::acl_get_perm(set, ACL_READ) == 1 ? 4u : 0u) | (::acl_get_perm(set, ACL_WRITE) == 1 ? 2u : 0u) |
           (::acl_get_perm(set, ACL_EXECUTE) == 1 ? 1u : 0u);
}

bool SetPermissions(acl_entry_t entry, unsigned bits)
{
    acl_permset_t set = nullptr;
    // Cleared first, since acl_add_perm() only adds to what is there.
    if (::acl_get_permset(entry, &set) != 0 || ::acl_clear_perms(set) != 0)
        return false;
    if (((bits & 4u) != 0 && ::acl_add_perm(set, ACL_READ) != 0) ||
        ((bits & 2u) != 0 && ::acl_add_perm(set, ACL_WRITE) != 0) ||
        ((bits & 1u) != 0 && ::acl_add_perm(set, ACL_EXECUTE) != 0))
        return false;
    return ::acl_set_permset(entry, set) == 0;
}

// The file's ACL made the user's copy's, as UsersCopy.h says; false when
// libacl fails.
bool MakeUsers(acl_t acl, uid_t owner, bool groupKept)
{
    // Read in a pass of its own, before the next one overwrites the owner's entry with 6. With no
    // owner entry it stays 0 and the masks below remove everything.
    unsigned ownerBits = 0;
    acl_entry_t entry = nullptr;
    for (int which = ACL_FIRST_ENTRY; ::acl_get_entry(acl, which, &entry) == 1; which = ACL_NEXT_ENTRY) {
        acl_tag_t tag = ACL_UNDEFINED_TAG;
        if (::acl_get_tag_type(entry, &tag) == 0 && tag == ACL_USER_OBJ)
            ownerBits = Permissions(entry);
    }
    // Deleted only after the walk, which so runs over an unchanged list.
    std::vector<acl_entry_t> dropped;
    for (int which = ACL_FIRST_ENTRY; ::acl_get_entry(acl, which, &entry) == 1; which = ACL_NEXT_ENTRY) {
        acl_tag_t tag = ACL_UNDEFINED_TAG;
        if (::acl_get_tag_type(entry, &tag) != 0)
            return false;
        const unsigned bits = Permissions(entry);
        bool set = true;
        switch (tag) {
        case ACL_USER_OBJ:
            set = SetPermissions(entry, 6u);
            break;
        case ACL_USER: {
            auto* who = static_cast<uid_t*>(::acl_get_qualifier(entry));
            if (!who)
                return false;
            const uid_t user = *who;
            ::acl_free(who);
            // The old owner's named entry had no effect while they owned the file; on the copy it
            // applies, so it is cut to what they had as owner.
            if (user == ::geteuid())
                dropped.push_back(entry);
            else if (user == owner)
                set = SetPermissions(entry, bits & ownerBits);
            break;
        }
        case ACL_GROUP:
            // The old owner may be in this group: with owner 4 and group 6, they would gain
            // writing without the mask.
            set = SetPermissions(entry, bits & ownerBits);
            break;
        case ACL_GROUP_OBJ:
        case ACL_OTHER:
            set = SetPermissions(entry, groupKept ? bits & ownerBits : 0u);
            break;
        default: // the mask only narrows
            break;
        }
        if (!set)
            return false;
    }
    for (acl_entry_t gone : dropped)
        if (::acl_delete_entry(acl, gone) != 0)
            return false;
    return true;
}

// A protection the copy was refused, said as NewFile says it.
IoError Refused(const QString& action, const QString& shown, int error)
{
    if (!NotKeptError(error))
        return IoError(action, shown, error);
    return NotKeptHere(action, shown, QString::fromLocal8Bit(std::strerror(error)));
}

void Give(const ChosenFile& file, int fd, const QString& shown)
{
    const struct stat& status = file.status();
    // The copy lies beside the file.
    const ShareRules rules = ShareRulesOf(status.st_dev);
    const bool groupKept = InGroup(status.st_gid);
    if (groupKept && ::fchown(fd, static_cast<uid_t>(-1), status.st_gid) != 0)
        throw Refused(QStringLiteral("задать группу файла"), shown, errno);
    // Those the user may set; ACLs are the permissions' part.
    if (!rules.noAttributeCalls &&
        ::attr_copy_fd(file.nativePath().constData(), file.descriptor(), nullptr, fd, nullptr, nullptr) != 0)
        throw Refused(QStringLiteral("скопировать расширенные атрибуты в файл"), shown, errno);
    const QString permissions = QStringLiteral("задать права доступа файла");
    Acl acl(rules.noAttributeCalls ? nullptr : ::acl_get_fd(file.descriptor()));
    Acl fromMode(acl.get() ? nullptr : ::acl_from_mode(status.st_mode));
    const acl_t users = acl.get() ? acl.get() : fromMode.get();
    if (!users || !MakeUsers(users, status.st_uid, groupKept))
        throw IoError(permissions, shown, errno != 0 ? errno : EIO);
    // The whole ACL is set, so that nothing the folder's default ACL gave the
    // new file stays; where there are no ACLs, a copy with none needs only its
    // mode. A client that refuses ACLs on the user's own new file (sshfs
    // answers EPERM) has none to keep.
    if (!rules.noAttributeCalls && ::acl_set_fd(fd, users) == 0)
        return;
    const int error = rules.noAttributeCalls ? ENOTSUP : errno;
    mode_t mode = 0;
    if (!NotKeptError(error))
        throw IoError(permissions, shown, error);
    if (::acl_equiv_mode(users, &mode) != 0)
        throw Refused(permissions, shown, error);
    if (::fchmod(fd, mode & 0777) != 0)
        throw Refused(permissions, shown, errno);
}

} // namespace

ProtectionsOf UsersCopyOf(const ChosenFile& file, const QString& shownPath)
{
    return ProtectionsOf{file.descriptor(), file.status(), file.nativePath(), file.inodeFlags(),
                         [&file, shownPath](int fd) { Give(file, fd, shownPath); }};
}
