#include "KeyText.h"

#include <QStringEncoder>

#include <algorithm>

namespace {

// What Windows puts where its ANSI code page has no character.
constexpr char kUnmappable = '?';
// What ICU puts there instead (the control character SUB).
constexpr char kIcuSubstitute = 0x1A;

} // namespace

QByteArray KeyTextBytes(const QString& text, int maxChars)
{
    // Each character is converted on its own, so that whatever the converter
    // does with one it cannot map, the bytes stay one per character.
    QStringEncoder encoder("windows-1251", QStringConverter::Flag::Stateless);
    QByteArray bytes;
    const qsizetype length = text.size();
    for (qsizetype at = 0; at < length && bytes.size() < maxChars;) {
        const qsizetype width =
            text.at(at).isHighSurrogate() && at + 1 < length && text.at(at + 1).isLowSurrogate() ? 2 : 1;
        const QStringView character = QStringView(text).mid(at, width);
        const QByteArray converted = encoder.encode(character);
        const bool mapped = converted.size() == 1 && (converted[0] != kIcuSubstitute || character == u"\x1a");
        bytes.append(mapped ? converted[0] : kUnmappable);
        at += width;
    }
    return bytes;
}

ShortString KeyShortString(const QByteArray& keyBytes)
{
    ShortString key{};
    const auto length = static_cast<std::uint8_t>(std::min<qsizetype>(keyBytes.size(), kMaxKeyLength));
    key[0] = length;
    std::copy_n(keyBytes.constData(), length, key.begin() + 1);
    return key;
}
