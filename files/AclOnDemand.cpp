// The calls into libacl and libattr that the program makes, each loading its
// library on first use. Linked at start, the two would be mapped and bound by
// every run, `ombrel --md5` of one small file included, for about 5% of its
// whole time (measured against the same program linked without them); only
// a rewrite that carries permissions or attributes over needs them.
//
// Each function here stands in for the library's own of the same name and
// forwards to it, so the code that calls them reads as with the libraries
// linked. A function used anywhere in the program needs its line here. Both
// libraries are part of every Debian system; should one be missing all the
// same, its calls fail with ELIBACC, which a run reports as it would any
// other failure to copy a file's protections.
#include <acl/libacl.h>
#include <attr/error_context.h>
#include <attr/libattr.h>
#include <sys/acl.h>

#include <cerrno>
#include <type_traits>

#include <dlfcn.h>

namespace {

constexpr char kAcl[] = "libacl.so.1";
constexpr char kAttr[] = "libattr.so.1";

// The library's own function of that name, or null when the library or the
// function cannot be loaded. The library stays loaded: the dlopen of one
// already there only counts it once more.
template <typename Function> Function* Loaded(const char* library, const char* name)
{
    void* const handle = ::dlopen(library, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr)
        return nullptr;
    return reinterpret_cast<Function*>(::dlsym(handle, name));
}

template <typename Result, typename... Arguments>
Result Forwarded(Result (*real)(Arguments...), std::type_identity_t<Result> failed,
                 std::type_identity_t<Arguments>... arguments)
{
    if (real == nullptr) {
        errno = ELIBACC;
        return failed;
    }
    return real(arguments...);
}

} // namespace

extern "C" {

// libacl

int acl_free(void* object)
{
    static const auto real = Loaded<decltype(acl_free)>(kAcl, "acl_free");
    return Forwarded(real, -1, object);
}

int acl_delete_entry(acl_t acl, acl_entry_t entry)
{
    static const auto real = Loaded<decltype(acl_delete_entry)>(kAcl, "acl_delete_entry");
    return Forwarded(real, -1, acl, entry);
}

int acl_get_entry(acl_t acl, int which, acl_entry_t* entry)
{
    static const auto real = Loaded<decltype(acl_get_entry)>(kAcl, "acl_get_entry");
    return Forwarded(real, -1, acl, which, entry);
}

int acl_add_perm(acl_permset_t set, acl_perm_t permission)
{
    static const auto real = Loaded<decltype(acl_add_perm)>(kAcl, "acl_add_perm");
    return Forwarded(real, -1, set, permission);
}

int acl_clear_perms(acl_permset_t set)
{
    static const auto real = Loaded<decltype(acl_clear_perms)>(kAcl, "acl_clear_perms");
    return Forwarded(real, -1, set);
}

int acl_get_perm(acl_permset_t set, acl_perm_t permission)
{
    static const auto real = Loaded<decltype(acl_get_perm)>(kAcl, "acl_get_perm");
    return Forwarded(real, -1, set, permission);
}

int acl_get_permset(acl_entry_t entry, acl_permset_t* set)
{
    static const auto real = Loaded<decltype(acl_get_permset)>(kAcl, "acl_get_permset");
    return Forwarded(real, -1, entry, set);
}

int acl_set_permset(acl_entry_t entry, acl_permset_t set)
{
    static const auto real = Loaded<decltype(acl_set_permset)>(kAcl, "acl_set_permset");
    return Forwarded(real, -1, entry, set);
}

void* acl_get_qualifier(acl_entry_t entry)
{
    static const auto real = Loaded<decltype(acl_get_qualifier)>(kAcl, "acl_get_qualifier");
    return Forwarded(real, nullptr, entry);
}

int acl_get_tag_type(acl_entry_t entry, acl_tag_t* tag)
{
    static const auto real = Loaded<decltype(acl_get_tag_type)>(kAcl, "acl_get_tag_type");
    return Forwarded(real, -1, entry, tag);
}

acl_t acl_get_fd(int fd)
{
    static const auto real = Loaded<decltype(acl_get_fd)>(kAcl, "acl_get_fd");
    return Forwarded(real, nullptr, fd);
}

int acl_set_fd(int fd, acl_t acl)
{
    static const auto real = Loaded<decltype(acl_set_fd)>(kAcl, "acl_set_fd");
    return Forwarded(real, -1, fd, acl);
}

acl_t acl_from_mode(mode_t mode)
{
    static const auto real = Loaded<decltype(acl_from_mode)>(kAcl, "acl_from_mode");
    return Forwarded(real, nullptr, mode);
}

int acl_equiv_mode(acl_t acl, mode_t* mode)
{
    static const auto real = Loaded<decltype(acl_equiv_mode)>(kAcl, "acl_equiv_mode");
    return Forwarded(real, -1, acl, mode);
}

int acl_extended_fd(int fd)
{
    static const auto real = Loaded<decltype(acl_extended_fd)>(kAcl, "acl_extended_fd");
    return Forwarded(real, -1, fd);
}

int perm_copy_fd(const char* fromName, int from, const char* toName, int to, error_context* context)
{
    static const auto real = Loaded<decltype(perm_copy_fd)>(kAcl, "perm_copy_fd");
    return Forwarded(real, -1, fromName, from, toName, to, context);
}

// libattr

int attr_copy_fd(const char* fromName, int from, const char* toName, int to,
                 int (*check)(const char*, error_context*), error_context* context)
{
    static const auto real = Loaded<decltype(attr_copy_fd)>(kAttr, "attr_copy_fd");
    return Forwarded(real, -1, fromName, from, toName, to, check, context);
}

} // extern "C"
