/*
 * Asks stat once whether a path leads to a regular file; the quiet variant wraps the throwing one
 * and turns its error into a plain no.
 */
#include "FileExists.h"

#include "IoError.h"

#include <QFile>

#include <cerrno>

#include <sys/stat.h>

bool FileExists(const QByteArray& nativePath, const QString& shownPath)
{
    // A NUL byte would end the name early, at another file's name.
    if (nativePath.isEmpty() || nativePath.contains('\0'))
        return false;
    struct stat st {};
    if (::stat(nativePath.constData(), &st) != 0) {
        // ENOTDIR means a parent in the path is no folder, as in a.txt/b.
        if (errno == ENOENT || errno == ENOTDIR)
            return false;
        throw IoError(QStringLiteral("проверить файл"),
                      shownPath.isEmpty() ? QFile::decodeName(nativePath) : shownPath, errno);
    }
    return S_ISREG(st.st_mode);
}

bool FileSeen(const QByteArray& nativePath) noexcept
{
    try {
        return FileExists(nativePath);
    } catch (const IoError&) {
        return false;
    }
}
