#include "KeyText.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

namespace {

// What Windows puts where its ANSI code page has no character.
constexpr char kUnmappable = '?';

// Windows-1251 is ASCII in its lower half; its upper half, bytes 0x80 to 0xFF,
// is this table of characters, 0 where the code page has none (0x98). A table
// of our own rather than a converter of the system: Qt's comes from ICU, and a
// Qt built without ICU would hold no key at all. Made with glibc's iconv
// (iconv -f CP1251 -t UTF-16LE over the bytes 0x80 to 0xFF), which agrees with
// Microsoft's cp1251 mapping (unicode.org/Public/MAPPINGS/VENDORS/MICSFT/
// WINDOWS/CP1251.TXT); the tests check it against Python's cp1251 codec.
constexpr char16_t kUpperHalf[128] = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021, // 80
    0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C, 0x040B, 0x040F, // 88
    0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, // 90
    0x0000, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F, // 98
    0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7, // A0
    0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407, // A8
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7, // B0
    0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457, // B8
    0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417, // C0
    0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E, 0x041F, // C8
    0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427, // D0
    0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F, // D8
    0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437, // E0
    0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F, // E8
    0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447, // F0
    0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F, // F8
};

// The Windows-1251 byte of one character, or -1 where the code page has none.
int ByteOf(char32_t character)
{
    if (character < 0x80)
        return int(character);
    if (character > 0xFFFF)
        return -1;
    const auto* at = std::find(std::begin(kUpperHalf), std::end(kUpperHalf), char16_t(character));
    return at == std::end(kUpperHalf) ? -1 : 0x80 + int(at - std::begin(kUpperHalf));
}

// For each of the first maxChars characters of text, in order, calls
// take(byte), which returns false to stop; byte is -1 where the character has
// none. A pair of surrogates is one character; a lone surrogate is none.
template <typename Take> void EachKeyByte(const QString& text, qsizetype maxChars, Take take)
{
    const qsizetype length = text.size();
    qsizetype count = 0;
    for (qsizetype at = 0; at < length && count < maxChars; ++count) {
        const QChar unit = text.at(at);
        if (unit.isHighSurrogate() && at + 1 < length && text.at(at + 1).isLowSurrogate()) {
            if (!take(-1))
                return;
            at += 2;
            continue;
        }
        if (!take(unit.isSurrogate() ? -1 : ByteOf(unit.unicode())))
            return;
        ++at;
    }
}

} // namespace

QString KeyTextRefusal(const QString& text)
{
    bool holds = true;
    EachKeyByte(text, text.size(), [&holds](int byte) { return holds = byte >= 0; });
    if (holds)
        return {};
    return QStringLiteral("Ключ может содержать только символы кодировки Windows-1251: русские и латинские "
                          "буквы, цифры и обычные знаки.");
}

SecretBytes KeyTextBytes(const QString& text, int maxChars)
{
    SecretBytes bytes;
    EachKeyByte(text, maxChars, [&bytes](int byte) {
        bytes.push_back(static_cast<std::uint8_t>(byte >= 0 ? byte : kUnmappable));
        return true;
    });
    return bytes;
}

SecretBytes KeyShortString(const SecretBytes& keyBytes)
{
    const auto length = static_cast<std::uint8_t>(std::min<std::size_t>(keyBytes.size(), kMaxKeyLength));
    SecretBytes key(1 + std::size_t{length});
    key.data()[0] = length;
    std::copy_n(keyBytes.data(), length, key.data() + 1);
    return key;
}

void WipeText(QString& text)
{
    if (text.isDetached() && !text.isEmpty())
        WipeSecret(text.data(), static_cast<std::size_t>(text.size()) * sizeof(QChar));
    text.clear();
}
