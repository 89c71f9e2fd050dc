// SecretBytes as the tests compare them: as QByteArray, and back.
#pragma once

#include "SecretBytes.h"

#include <QByteArray>

#include <cstddef>

inline QByteArray AsBytes(const SecretBytes& secret)
{
    return QByteArray(secret.chars(), static_cast<qsizetype>(secret.size()));
}

inline SecretBytes AsSecret(const QByteArray& bytes)
{
    return SecretBytes(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}
