// md5sum's list lines, read and written as md5sum 9 does.
#include "Md5sumList.h"
#include "LineNames.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace {
const QByteArray kAbc = "900150983cd24fb0d6963f7d28e17f72";
}

TEST(Md5sumList, DigestTextBecomesMd5sumsDigest)
{
    EXPECT_EQ(Md5sumDigest(QStringLiteral("90015098 3CD24FB0 D6963F7D 28E17F72")), kAbc);
}

TEST(Md5sumList, LinesWrittenAndReadBack)
{
    struct Case {
        QByteArray name;
        QByteArray line;
    };
    // The escaped lines as md5sum 9.1 writes them for the same names.
    const std::vector<Case> cases = {
        {"abc", kAbc + "  abc"},
        {" leading space", kAbc + "   leading space"},
        {"a\\b", "\\" + kAbc + "  a\\\\b"},
        {"c\nd", "\\" + kAbc + "  c\\nd"},
        {"e\rf", "\\" + kAbc + "  e\\rf"},
        {"\\n", "\\" + kAbc + "  \\\\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Md5sumLine(kAbc, c.name), c.line);
        const std::optional<Md5sumEntry> entry = ParseMd5sumLine(c.line);
        ASSERT_TRUE(entry) << c.line.toStdString();
        EXPECT_EQ(entry->name, c.name);
        EXPECT_EQ(entry->digest, kAbc);
    }
}

TEST(Md5sumList, OtherFormsAndImproperLines)
{
    struct Case {
        QByteArray line;
        std::optional<QByteArray> name; // nothing: not a checksum line
    };
    const QByteArray upper = kAbc.toUpper();
    const std::vector<Case> cases = {
        {kAbc + " *abc", "abc"},
        {upper + "  abc", "abc"},
        {"MD5 (abc) = " + kAbc, "abc"},
        {"MD5 (a) = b) = " + kAbc, "a) = b"},
        {"\\MD5 (c\\nd) = " + kAbc, "c\nd"},
        // One space only: the form of BSD's md5 -r, whose name here is a space.
        {kAbc + " abc", "abc"},
        {kAbc + "  ", " "},
        {kAbc + " *", "*"}, // one space, and a name of one byte
        {kAbc + " ", std::nullopt},
        {"  " + kAbc + "\t*abc", "abc"},
        {"\t\\" + kAbc + "  a\\\\b", "a\\b"},
        {kAbc + "  abc" + QByteArray(1, '\0') + "def", "abc"}, // as md5sum reads it: up to the NUL
        {"\\" + kAbc + "  abc" + QByteArray(1, '\0') + "def", std::nullopt},
        {"MD5(abc)= " + kAbc, "abc"},
        {"MD5 () = " + kAbc, ""},
        {"MD5 (abc) =" + kAbc + " ", std::nullopt},
        {kAbc.left(31) + "  abc", std::nullopt},
        {"g" + kAbc.mid(1) + "  abc", std::nullopt},
        {"\\" + kAbc + "  a\\tb", std::nullopt}, // no such escape
        {"\\" + kAbc + "  a\\", std::nullopt},
        {"MD5 (abc) = " + kAbc + "0", std::nullopt},
        {"SHA1 (abc) = " + kAbc, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line.toStdString());
        const std::optional<Md5sumEntry> entry = ParseMd5sumLine(c.line);
        ASSERT_EQ(entry.has_value(), c.name.has_value());
        if (entry) {
            EXPECT_EQ(entry->name, *c.name);
            EXPECT_EQ(entry->digest, kAbc);
        }
    }
}

// Once a list has shown one of the plain forms, a line in the other is read
// in the first: a name that begins with a space cannot pass for it.
TEST(Md5sumList, OneLayoutPerRun)
{
    Md5sumLayout layout = Md5sumLayout::Unknown;
    EXPECT_EQ(ParseMd5sumLine(kAbc + " abc", layout)->name, "abc");
    EXPECT_EQ(ParseMd5sumLine(kAbc + "  abc", layout)->name, " abc");
    layout = Md5sumLayout::Unknown;
    EXPECT_EQ(ParseMd5sumLine(kAbc + "  abc", layout)->name, "abc");
    EXPECT_FALSE(ParseMd5sumLine(kAbc + " abc", layout));
}

TEST(Md5sumList, LinesInEachForm)
{
    const QByteArray name = "a\\b\nc";
    EXPECT_EQ(Md5sumLine(kAbc, name, {}), "\\" + kAbc + "  a\\\\b\\nc\n");
    EXPECT_EQ(Md5sumLine(kAbc, name, {true, false, false}), "\\" + kAbc + " *a\\\\b\\nc\n");
    EXPECT_EQ(Md5sumLine(kAbc, name, {false, true, false}), "\\MD5 (a\\\\b\\nc) = " + kAbc + "\n");
    EXPECT_EQ(Md5sumLine(kAbc, name, {false, false, true}), kAbc + "  " + name + QByteArray(1, '\0'));
    EXPECT_EQ(Md5sumLine(kAbc, name, {false, true, true}),
              "MD5 (" + name + ") = " + kAbc + QByteArray(1, '\0'));
}

TEST(LineNames, NamesOnLinesAreEscapedOnlyForANewline)
{
    EXPECT_EQ(NameOnLine("a\\b"), "a\\b");
    EXPECT_EQ(NameOnLine("e\rf"), "e\rf");
    EXPECT_EQ(NameOnLine("a\\b\nc"), "\\a\\\\b\\nc");
}
