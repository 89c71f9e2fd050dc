#include "FileExists.h"

#include <sys/stat.h>

bool FileExists(const QByteArray& nativePath)
{
    // A NUL byte would end the name early, at another file's name.
    if (nativePath.isEmpty() || nativePath.contains('\0'))
        return false;
    struct stat st {};
    return ::stat(nativePath.constData(), &st) == 0 && S_ISREG(st.st_mode);
}
