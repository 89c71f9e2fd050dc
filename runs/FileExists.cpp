/*
 * Asks stat, so a path that cannot be examined also counts as no file.
 */
#include "FileExists.h"

#include <QFile>

#include <sys/stat.h>

bool FileExists(const QString& path)
{
    if (path.isEmpty())
        return false;
    struct stat st {};
    const QByteArray native = QFile::encodeName(path);
    return ::stat(native.constData(), &st) == 0 && S_ISREG(st.st_mode);
}
