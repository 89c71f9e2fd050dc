// md5sum's list lines, read and written as md5sum 9 does.
#include "Md5sumList.h"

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
        {kAbc + "  ", std::nullopt},   // no name
        {kAbc + " abc", std::nullopt}, // one space only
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

TEST(Md5sumList, CheckedNamesAreEscapedOnlyForANewline)
{
    EXPECT_EQ(CheckedName("a\\b"), "a\\b");
    EXPECT_EQ(CheckedName("e\rf"), "e\rf");
    EXPECT_EQ(CheckedName("a\\b\nc"), "\\a\\\\b\\nc");
}
