// Everything under a folder as one text: each entry's path, kind, mode, size,
// times and content, so that two snapshots differ when anything was created,
// removed, changed or even touched in between.
#pragma once

#include <QByteArray>
#include <QCryptographicHash>
#include <QDirIterator>
#include <QFile>
#include <QString>
#include <QStringList>

#include <sys/stat.h>

inline QString FolderSnapshot(const QString& folder)
{
    QStringList lines;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        struct stat st {};
        if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
            continue;
        QByteArray digest;
        if (S_ISREG(st.st_mode)) {
            QFile file(path);
            if (file.open(QIODevice::ReadOnly))
                digest = QCryptographicHash::hash(file.readAll(), QCryptographicHash::Md5).toHex();
        }
        lines << QStringLiteral("%1 mode=%2 size=%3 mtime=%4.%5 ctime=%6.%7 ino=%8 %9")
                     .arg(path.mid(folder.size()))
                     .arg(st.st_mode, 0, 8)
                     .arg(st.st_size)
                     .arg(st.st_mtim.tv_sec)
                     .arg(st.st_mtim.tv_nsec)
                     .arg(st.st_ctim.tv_sec)
                     .arg(st.st_ctim.tv_nsec)
                     .arg(st.st_ino)
                     .arg(QString::fromLatin1(digest));
    }
    lines.sort();
    return lines.join(QLatin1Char('\n'));
}
