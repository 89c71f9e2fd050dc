/*
 * Formats the chaining words as text of 35 characters: four groups of 8 digits and 3 spaces.
 */
#include "DigestText.h"

#include "Md5Message.h"

QString DigestWordHex(std::uint32_t W)
{
    char digits[8];
    MD5WordDigits(W, true, digits);
    // digits has no terminating zero, so the length must be passed.
    return QString::fromLatin1(digits, 8);
}

QString DigestText(std::uint32_t A, std::uint32_t B, std::uint32_t C, std::uint32_t D)
{
    const QChar space = QLatin1Char(' ');
    return DigestWordHex(A) + space + DigestWordHex(B) + space + DigestWordHex(C) + space + DigestWordHex(D);
}
