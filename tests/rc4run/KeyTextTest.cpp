// The key as bytes: Windows-1251, one byte per character, and the short
// string the cipher is keyed with; a key Windows-1251 cannot hold is refused.
#include "KeyText.h"
#include "Rc4Run.h"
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

// A Qt built without ICU has no Windows-1251 converter: every key would become
// question marks.
TEST(KeyText, WithoutTheConverterNoKeyIsTaken)
{
    for (const QString& text : {QStringLiteral("secret"), QStringLiteral("пароль"), QStringLiteral("?")})
        EXPECT_EQ(KeyTextRefusal(text, "no-such-code-page"), kNoConverter) << text.toStdString();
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
