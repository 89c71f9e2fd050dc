#include "KeyText.h"

#include <QStringEncoder>

#include <algorithm>

namespace {

// What Windows puts where its ANSI code page has no character.
constexpr char kUnmappable = '?';
// What ICU puts there instead (the control character SUB).
constexpr char kIcuSubstitute = 0x1A;

// Each character is converted on its own, so that whatever the converter does
// with one it cannot map, the bytes stay one per character. For each of the
// first maxChars characters, in order, calls take(byte, mapped), which returns
// false to stop; the byte is "?" where the character has none.
template <typename Take>
void EachKeyByte(QStringEncoder& encoder, const QString& text, qsizetype maxChars, Take take)
{
    const qsizetype length = text.size();
    qsizetype count = 0;
    for (qsizetype at = 0; at < length && count < maxChars; ++count) {
        const qsizetype width =
            text.at(at).isHighSurrogate() && at + 1 < length && text.at(at + 1).isLowSurrogate() ? 2 : 1;
        const QStringView character = QStringView(text).mid(at, width);
        const QByteArray converted = encoder.encode(character);
        const bool mapped = converted.size() == 1 && (converted[0] != kIcuSubstitute || character == u"\x1a");
        if (!take(mapped ? converted[0] : kUnmappable, mapped))
            return;
        at += width;
    }
}

// Making a converter costs more than converting a key with it (ICU opens its
// tables each time), and every RC4 run converts its key twice: the last one
// made is kept, one per thread. Stateless, it carries nothing from one key to
// the next.
QStringEncoder& EncoderFor(const char* codePage)
{
    thread_local QByteArray madeFor;
    thread_local QStringEncoder encoder;
    if (madeFor.isNull() || madeFor != codePage) {
        encoder = QStringEncoder(codePage, QStringConverter::Flag::Stateless);
        madeFor = codePage;
    }
    return encoder;
}

} // namespace

QString KeyTextRefusal(const QString& text, const char* codePage)
{
    QStringEncoder& encoder = EncoderFor(codePage);
    if (!encoder.isValid())
        return QStringLiteral("Ключ нельзя перевести в кодировку Windows-1251: в этой сборке Qt нет её "
                              "преобразователя (Qt собран без ICU). Шифрование и дешифрование невозможны.");
    bool holds = true;
    EachKeyByte(encoder, text, text.size(), [&holds](char, bool mapped) { return holds = mapped; });
    if (holds)
        return {};
    return QStringLiteral("Ключ может содержать только символы кодировки Windows-1251: русские и латинские "
                          "буквы, цифры и обычные знаки.");
}

QByteArray KeyTextBytes(const QString& text, int maxChars)
{
    QStringEncoder& encoder = EncoderFor(kKeyCodePage);
    QByteArray bytes;
    EachKeyByte(encoder, text, maxChars, [&bytes](char byte, bool) {
        bytes.append(byte);
        return true;
    });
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
