// The key as bytes: Windows-1251, one byte per character, and the short
// string the cipher is keyed with; a key Windows-1251 cannot hold is refused.
#include "KeyText.h"
#include "Rc4Run.h"
#include "Rc4TestSupport.h"

#include <gtest/gtest.h>

#include <map>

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
        EXPECT_EQ(Hex(AsBytes(KeyTextBytes(text))), Hex(c.bytes)) << text.toStdString();
    }
}

TEST(KeyText, KeepsOnlyTheFirst255Characters)
{
    QString text;
    for (int n = 0; n < 300; ++n)
        text += n < 255 ? QChar(u'я') : QChar(u'a');
    const SecretBytes bytes = KeyTextBytes(text);
    EXPECT_EQ(AsBytes(bytes), QByteArray(255, '\xFF'));

    const SecretBytes key = KeyShortString(bytes);
    ASSERT_EQ(key.size(), 256u);
    EXPECT_EQ(key.data()[0], 255);
    EXPECT_EQ(key.data()[255], 0xFF);

    EXPECT_EQ(AsBytes(KeyShortString(AsSecret("abc"_b))), "\x03"
                                                          "abc"_b);
}

const QString kNotInCodePage =
    QStringLiteral("Ключ может содержать только символы кодировки Windows-1251: русские и латинские "
                   "буквы, цифры и обычные знаки.");
const QString kNoConverter =
    QStringLiteral("Ключ нельзя перевести в кодировку Windows-1251: в этой сборке Qt нет её "
                   "преобразователя (Qt собран без ICU). Шифрование и дешифрование невозможны.");

TEST(KeyText, OnlyAKeyWindows1251HoldsIsTaken)
{
    struct RefusalCase {
        const char16_t* text;
        bool refused;
    };
    const RefusalCase cases[] = {
        {u"secret", false},
        {u"Пароль€ёж№«»—", false},
        {u"!\"#$%&'()*+,-./:;<=>@[\\]^_`{|}~ 0123456789", false},
        // What such keys became before they were refused: still a key.
        {u"?", false},
        {u"????", false},
        {u"\x1A\x01", false},
        // Different keys that would all be "????", "??????" or "a?b".
        {u"密码密码", true},
        {u"漢字漢字", true},
        {u"αβγδεζ", true},
        {u"a中b", true},
        {u"é", true},
        {u"x\U0001F600y", true},
        {u"\xD800z", true},
        {u"", false},
    };
    for (const RefusalCase& c : cases) {
        const QString text = QString::fromUtf16(c.text);
        EXPECT_EQ(KeyTextRefusal(text), c.refused ? kNotInCodePage : QString()) << text.toStdString();
    }
    // However far in the key: only the first 255 characters are keyed, but the
    // key is the text the user typed.
    EXPECT_EQ(KeyTextRefusal(QString(300, u'я') + QStringLiteral("中")), kNotInCodePage);
}

// Every byte of Windows-1251 as Python's cp1251 codec reads it, kNone where
// the codec has no character (0x98): a reference independent of the program's
// own table, which comes from glibc's iconv. Generated with
//   python3 -c "for b in range(256): print(hex(ord(bytes([b]).decode('cp1251'))))"
// (0x98 raising UnicodeDecodeError).
constexpr char32_t kNone = 0xFFFFFFFF;
constexpr char32_t kPythonCp1251[256] = {
    0x0000, 0x0001, 0x0002, 0x0003, 0x0004, 0x0005, 0x0006, 0x0007, // 00
    0x0008, 0x0009, 0x000A, 0x000B, 0x000C, 0x000D, 0x000E, 0x000F, // 08
    0x0010, 0x0011, 0x0012, 0x0013, 0x0014, 0x0015, 0x0016, 0x0017, // 10
    0x0018, 0x0019, 0x001A, 0x001B, 0x001C, 0x001D, 0x001E, 0x001F, // 18
    0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026, 0x0027, // 20
    0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F, // 28
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037, // 30
    0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F, // 38
    0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047, // 40
    0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F, // 48
    0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057, // 50
    0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F, // 58
    0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067, // 60
    0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F, // 68
    0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077, // 70
    0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x007F, // 78
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021, // 80
    0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C, 0x040B, 0x040F, // 88
    0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, // 90
    kNone,  0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F, // 98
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

// Not QString::fromUcs4, which takes U+FEFF for a byte order mark and drops it.
QString TextOf(char32_t character)
{
    if (!QChar::requiresSurrogates(character))
        return QString(QChar(char16_t(character)));
    const QChar pair[2] = {QChar(QChar::highSurrogate(character)), QChar(QChar::lowSurrogate(character))};
    return QString(pair, 2);
}

// Both ways over every code point: each byte's character is taken as a key and
// becomes that byte, and every other character, in the Basic Multilingual
// Plane or beyond it, is refused and would become "?".
TEST(KeyText, EveryCodePointAgreesWithAnIndependentCp1251)
{
    std::map<char32_t, int> byteOf;
    for (int b = 0; b < 256; ++b)
        if (kPythonCp1251[b] != kNone)
            byteOf[kPythonCp1251[b]] = b;
    ASSERT_EQ(byteOf.size(), 255u);
    int mismatches = 0;
    for (char32_t c = 0; c <= 0x10FFFF && mismatches < 10; ++c) {
        if (c >= 0xD800 && c <= 0xDFFF)
            continue; // no character: the lone surrogates are tested above
        const QString text = TextOf(c);
        const auto found = byteOf.find(c);
        const bool held = found != byteOf.end();
        const QByteArray want = held ? QByteArray(1, char(found->second)) : "?"_b;
        if (KeyTextRefusal(text).isEmpty() != held || AsBytes(KeyTextBytes(text)) != want) {
            ++mismatches;
            ADD_FAILURE() << "U+" << std::hex << unsigned(c) << ": bytes "
                          << Hex(AsBytes(KeyTextBytes(text))).toStdString() << ", refused "
                          << !KeyTextRefusal(text).isEmpty();
        }
    }
}

using KeyRun = RunTest;

// Refused before the file is read: nothing written, no backup, never busy, and
// the path and key stay for the user to correct.
TEST_F(KeyRun, AKeyWindows1251CannotHoldTouchesNoFile)
{
    const QString plainPath = pathOf(QStringLiteral("plain.txt"));
    const QString markedPath = pathOf(QStringLiteral("marked.txt"));
    const QByteArray plain = RandomBytes(100, 1);
    const QByteArray marked = ReferenceEncrypted("????"_b, plain);
    ASSERT_TRUE(WriteFile(plainPath, plain));
    ASSERT_TRUE(WriteFile(markedPath, marked));

    for (const QString& path : {plainPath, markedPath}) {
        FakeWindow window = WindowFor(path, QStringLiteral("密码密码"), true);
        RC4FileRun(window);
        EXPECT_EQ(window.lines(), QStringList{MessageLine(kNotInCodePage)});
        EXPECT_EQ(window.file, path);
        EXPECT_EQ(window.key, QStringLiteral("密码密码"));
    }
    EXPECT_TRUE(ReadFile(plainPath) == plain);
    EXPECT_TRUE(ReadFile(markedPath) == marked);
    EXPECT_EQ(Entries(dir()), (QStringList{QStringLiteral("marked.txt"), QStringLiteral("plain.txt")}));
}

// A file encrypted under a key that became "????" opens with "????".
TEST_F(KeyRun, AKeyTypedAsQuestionMarksStillOpensItsFiles)
{
    const QString path = pathOf(QStringLiteral("old.txt"));
    const QByteArray plain = RandomBytes(100, 2);
    ASSERT_TRUE(WriteFile(path, ReferenceEncrypted("????"_b, plain)));

    FakeWindow window = WindowFor(path, QStringLiteral("????"));
    RC4FileRun(window);
    EXPECT_TRUE(window.messages.isEmpty()) << window.messages.join('\n').toStdString();
    EXPECT_TRUE(ReadFile(path) == plain);
}

} // namespace
