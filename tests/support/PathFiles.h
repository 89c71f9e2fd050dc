// Files named by bytes that are not UTF-8, side by side with the namesakes
// their decoded text would name, for the tests of both the runs and the window.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include <QDir>
#include <QList>

#include <algorithm>
#include <cstdlib>

#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pathtest {

// "x" and a byte that is no UTF-8, and its twin: "x" and U+FFFD in UTF-8, the
// name that decoding and encoding the first one again gives.
inline const QByteArray kStray = QByteArrayLiteral("x\xff");
inline const QByteArray kTwin = QByteArrayLiteral("x\xef\xbf\xbd");
// What both look like as text.
inline const QString kStrayText = QStringLiteral("x\uFFFD");

// "Письмо.txt" and "Отчёты.txt" in Windows-1251: six stray bytes each, and
// the same text.
inline const QByteArray kLetter = QByteArrayLiteral("\xCF\xE8\xF1\xFC\xEC\xEE.txt");
inline const QByteArray kReport = QByteArrayLiteral("\xCE\xF2\xF7\xB8\xF2\xFB.txt");

inline const QString kAmbiguous =
    QStringLiteral("Имя файла «%1» прочитано неточно, и ему соответствует несколько файлов. "
                   "Перетащите нужный файл в окно мышью или переименуйте его.");
inline const QString kUnlistable =
    QStringLiteral("Имя файла «%1» прочитано неточно, а папку, в которой его нужно найти, "
                   "нельзя просмотреть. Перетащите файл в окно мышью или переименуйте его.");

[[nodiscard]] inline bool WriteNative(const QByteArray& path, const QByteArray& bytes)
{
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    const bool written =
        ::write(fd, bytes.constData(), static_cast<std::size_t>(bytes.size())) == bytes.size();
    return ::close(fd) == 0 && written;
}

// A file's bytes; one that cannot be read gives a text no content equals.
inline QByteArray ReadNative(const QByteArray& path)
{
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return QByteArrayLiteral("<unreadable>");
    QByteArray bytes;
    char chunk[65536];
    ssize_t got;
    while ((got = ::read(fd, chunk, sizeof chunk)) > 0)
        bytes.append(chunk, got);
    ::close(fd);
    return bytes;
}

inline bool ExistsNative(const QByteArray& path)
{
    return ::access(path.constData(), F_OK) == 0;
}

// The names in a folder, as bytes, sorted: Qt's listings give text, in which
// twins are one name and a name that is not UTF-8 names nothing.
inline QList<QByteArray> NativeEntries(const QByteArray& folder)
{
    QList<QByteArray> names;
    if (DIR* dir = ::opendir(folder.constData())) {
        while (const dirent* entry = ::readdir(dir)) {
            const QByteArray name(entry->d_name);
            if (name != "." && name != "..")
                names << name;
        }
        ::closedir(dir);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// A temporary folder that is removed by its bytes, whatever names it holds
// (QTemporaryDir cannot remove a name that is not UTF-8). Others may enter it.
class NativeDir {
public:
    NativeDir()
    {
        QByteArray pattern = QFile::encodeName(QDir::tempPath()) + "/ombrel-paths-XXXXXX";
        if (::mkdtemp(pattern.data()) && ::chmod(pattern.constData(), 0755) == 0)
            path_ = pattern;
    }
    ~NativeDir()
    {
        if (path_.isEmpty())
            return;
        // Folders a test locked are opened again first.
        ::nftw(
            path_.constData(),
            [](const char* path, const struct stat* st, int type, FTW*) {
                if (type == FTW_D || type == FTW_DNR)
                    ::chmod(path, st->st_mode | S_IRWXU);
                return 0;
            },
            16, FTW_PHYS);
        ::nftw(
            path_.constData(), [](const char* path, const struct stat*, int, FTW*) { return ::remove(path); },
            16, FTW_DEPTH | FTW_PHYS);
    }
    NativeDir(const NativeDir&) = delete;
    NativeDir& operator=(const NativeDir&) = delete;

    bool isValid() const { return !path_.isEmpty(); }
    const QByteArray& path() const { return path_; }
    QString text() const { return QFile::decodeName(path_); }

private:
    QByteArray path_;
};

} // namespace pathtest
