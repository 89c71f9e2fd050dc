#include "Refusal.h"

#include "EncryptedFile.h"
#include "Said.h"

#include <QLocale>

#include <cerrno>
#include <cstring>

#include <sys/stat.h>

namespace {

QString SystemReason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

QString NoFileMeant(const QByteArray& nativePath)
{
    if (nativePath.isEmpty() || nativePath.contains('\0'))
        return SystemReason(ENOENT);
    struct stat st {};
    if (::stat(nativePath.constData(), &st) != 0)
        return SystemReason(errno);
    if (S_ISDIR(st.st_mode))
        return SystemReason(EISDIR);
    return Said("runs", "не обычный файл");
}

} // namespace

Refusal NoFileRefusal(const QByteArray& nativePath)
{
    return {QStringLiteral("Файл не существует"), NoFileMeant(nativePath)};
}

Refusal SizeRefusal(std::int64_t size, bool marked)
{
    const QString design = QStringLiteral("Файл пуст или превышено ограничение 512 kb");
    if (size <= 0)
        return {design, Said("runs", "файл пуст")};
    const QLocale locale;
    return {design, Said("runs", "файл слишком велик: %1 байт при пределе %2 байт")
                        .arg(locale.toString(qlonglong(size)),
                             locale.toString(qlonglong(marked ? kMaxEncryptedSize : kMaxPlainSize)))};
}

Refusal WrongKeyRefusal()
{
    return {QStringLiteral("Неверный ключ"), Said("runs", "неверный ключ")};
}
