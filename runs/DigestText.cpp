#include "DigestText.h"

QString DigestWordHex(std::uint32_t W)
{
    const QString digits = QStringLiteral("%1").arg(W, 8, 16, QLatin1Char('0')).toUpper();
    // The digest is written byte by byte from the lowest byte of the word up,
    // so the pairs of the big-endian number come out in reverse.
    return digits.mid(6, 2) + digits.mid(4, 2) + digits.mid(2, 2) + digits.mid(0, 2);
}

QString DigestText(std::uint32_t A, std::uint32_t B, std::uint32_t C, std::uint32_t D)
{
    const QChar space = QLatin1Char(' ');
    return DigestWordHex(A) + space + DigestWordHex(B) + space + DigestWordHex(C) + space + DigestWordHex(D);
}
