// Files for the benchmarks. They live in one directory on the real disk
// (OMBREL_BENCH_DIR, else /var/tmp, else /tmp), never on a tmpfs, where syncing
// would cost nothing; the directory goes with everything in it when done.
#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>

#include <unistd.h>

class BenchDir {
public:
    explicit BenchDir(const char* tag)
    {
        const char* chosen = std::getenv("OMBREL_BENCH_DIR");
        const QByteArray base = chosen                                      ? QByteArray(chosen)
                                : QDir(QStringLiteral("/var/tmp")).exists() ? QByteArrayLiteral("/var/tmp")
                                                                            : QByteArrayLiteral("/tmp");
        QByteArray pattern = base + "/ombrel-bench-" + tag + "-XXXXXX";
        if (::mkdtemp(pattern.data()))
            path_ = QFile::decodeName(pattern);
    }
    ~BenchDir()
    {
        if (!path_.isEmpty())
            QDir(path_).removeRecursively();
    }
    BenchDir(const BenchDir&) = delete;
    BenchDir& operator=(const BenchDir&) = delete;

    bool ok() const { return !path_.isEmpty(); }
    const QString& path() const { return path_; }
    QString file(const QString& name) const { return path_ + QLatin1Char('/') + name; }

private:
    QString path_;
};

inline bool WriteWhole(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// A plain file's bytes: letters only, so never the encrypted-file marker, and
// every RC4 run on them encrypts.
inline QByteArray PlainLetters(std::int64_t size)
{
    std::mt19937 random(1);
    QByteArray bytes(static_cast<qsizetype>(size), '\0');
    for (char& b : bytes)
        b = static_cast<char>('a' + random() % 26);
    return bytes;
}

// size bytes that nothing compresses, written a mebibyte at a time.
inline bool WriteRandomFile(const QString& path, std::int64_t size)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    std::mt19937_64 random(3);
    constexpr std::int64_t kPiece = 1024 * 1024;
    QByteArray piece(kPiece, '\0');
    for (std::int64_t done = 0; done < size; done += kPiece) {
        for (qsizetype at = 0; at < piece.size(); at += 8) {
            const std::uint64_t word = random();
            std::memcpy(piece.data() + at, &word, 8);
        }
        const qsizetype n = static_cast<qsizetype>(std::min(kPiece, size - done));
        if (file.write(piece.constData(), n) != n)
            return false;
    }
    return file.flush();
}
