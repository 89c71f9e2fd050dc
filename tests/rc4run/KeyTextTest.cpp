// The key as bytes: Windows-1251, one byte per character, and the short
// string the cipher is keyed with.
#include "KeyText.h"
#include "Rc4TestSupport.h"

#include <gtest/gtest.h>

using namespace rc4test;

namespace {

QString Hex(const QByteArray& bytes)
{
    return QString::fromLatin1(bytes.toHex(' '));
}

// Windows-1251 bytes from the code page's table (Microsoft's cp1251 mapping,
// unicode.org/Public/MAPPINGS/VENDORS/MICSFT/WINDOWS/CP1251.TXT).
struct KeyCase {
    const char16_t* text;
    QByteArray bytes;
};

TEST(KeyText, BecomesWindows1251BytesOnePerCharacter)
{
    const KeyCase cases[] = {
        {u"secret", "secret"_b},
        {u"пароль", "\xEF\xE0\xF0\xEE\xEB\xFC"_b},
        {u"ПАРОЛЬ", "\xCF\xC0\xD0\xCE\xCB\xDC"_b},
        {u"Ёё", "\xA8\xB8"_b},
        {u"€", "\x88"_b},
        {u"№", "\xB9"_b},
        {u"ключ-2024", "\xEA\xEB\xFE\xF7-2024"_b},
        // No place in Windows-1251: "?", as the Windows conversion makes it.
        {u"中", "?"_b},
        {u"a中b", "a?b"_b},
        {u"é", "?"_b},
        // A character beyond the Basic Multilingual Plane is still one character.
        {u"x\U0001F600y", "x?y"_b},
        // A lone surrogate is no character at all.
        {u"\xD800z", "?z"_b},
        // The control character that ICU uses as its own substitute is itself.
        {u"\x1A", "\x1A"_b},
        {u"\x01\x09", "\x01\x09"_b},
        {u"", ""_b},
    };
    for (const KeyCase& c : cases) {
        const QString text = QString::fromUtf16(c.text);
        EXPECT_EQ(Hex(KeyTextBytes(text)), Hex(c.bytes)) << text.toStdString();
    }
}

TEST(KeyText, KeepsOnlyTheFirst255Characters)
{
    QString text;
    for (int n = 0; n < 300; ++n)
        text += n < 255 ? QChar(u'я') : QChar(u'a');
    const QByteArray bytes = KeyTextBytes(text);
    EXPECT_EQ(bytes, QByteArray(255, '\xFF'));

    const ShortString key = KeyShortString(bytes);
    EXPECT_EQ(key[0], 255);
    EXPECT_EQ(key[255], 0xFF);

    const ShortString shortKey = KeyShortString("abc"_b);
    EXPECT_EQ(shortKey[0], 3);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&shortKey[1]), 3), "abc");
}

} // namespace
