// md5sum's list lines, read and written as md5sum 9 does.
#include "Md5sumList.h"

#include "Md5Message.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {
const std::string kAbc = "900150983cd24fb0d6963f7d28e17f72";
const std::string kNul(1, '\0');

std::string Upper(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}
} // namespace

// RFC 1321's test suite: MD5 ("abc") and MD5 ("").
TEST(Md5sumList, ChainingWordsBecomeMd5sumsDigits)
{
    MD5Message abc;
    abc.add(reinterpret_cast<const std::uint8_t*>("abc"), 3);
    EXPECT_EQ(Md5sumDigits(abc.finish()), kAbc);
    EXPECT_EQ(Md5sumDigits(MD5Message().finish()), "d41d8cd98f00b204e9800998ecf8427e");
}

TEST(Md5sumList, LinesWrittenAndReadBack)
{
    struct Case {
        std::string name;
        std::string line;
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
        ASSERT_TRUE(entry) << c.line;
        EXPECT_EQ(entry->name, c.name);
        EXPECT_EQ(entry->digest, kAbc);
    }
}

TEST(Md5sumList, OtherFormsAndImproperLines)
{
    struct Case {
        std::string line;
        std::optional<std::string> name; // nothing: not a checksum line
    };
    const std::string upper = Upper(kAbc);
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
        {kAbc + "  abc" + kNul + "def", "abc"}, // as md5sum reads it: up to the NUL
        {"\\" + kAbc + "  abc" + kNul + "def", std::nullopt},
        {"MD5(abc)= " + kAbc, "abc"},
        {"MD5 () = " + kAbc, ""},
        {"MD5 (abc) =" + kAbc + " ", std::nullopt},
        {kAbc.substr(0, 31) + "  abc", std::nullopt},
        {"g" + kAbc.substr(1) + "  abc", std::nullopt},
        {"\\" + kAbc + "  a\\tb", std::nullopt}, // no such escape
        {"\\" + kAbc + "  a\\", std::nullopt},
        {"MD5 (abc) = " + kAbc + "0", std::nullopt},
        {"SHA1 (abc) = " + kAbc, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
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
    // A line that is not well formed decides nothing, whatever its shape: the
    // lines after it are read in the form they are in.
    const std::vector<std::string> notWellFormed = {"____not_all_hex_so_no_match_____ blah",
                                                    "g" + kAbc.substr(1) + "  abc"};
    for (const std::string& first : notWellFormed) {
        SCOPED_TRACE(first);
        layout = Md5sumLayout::Unknown;
        EXPECT_FALSE(ParseMd5sumLine(first, layout));
        EXPECT_EQ(ParseMd5sumLine(kAbc + "  abc", layout)->name, "abc");
    }
}

TEST(Md5sumList, LinesInEachForm)
{
    const std::string name = "a\\b\nc";
    EXPECT_EQ(Md5sumLine(kAbc, name, {}), "\\" + kAbc + "  a\\\\b\\nc\n");
    EXPECT_EQ(Md5sumLine(kAbc, name, {true, false, false}), "\\" + kAbc + " *a\\\\b\\nc\n");
    EXPECT_EQ(Md5sumLine(kAbc, name, {false, true, false}), "\\MD5 (a\\\\b\\nc) = " + kAbc + "\n");
    EXPECT_EQ(Md5sumLine(kAbc, name, {false, false, true}), kAbc + "  " + name + kNul);
    EXPECT_EQ(Md5sumLine(kAbc, name, {false, true, true}), "MD5 (" + name + ") = " + kAbc + kNul);
}

TEST(Md5sumList, CheckedNamesAreEscapedOnlyForANewline)
{
    EXPECT_EQ(CheckedName("a\\b"), "a\\b");
    EXPECT_EQ(CheckedName("e\rf"), "e\rf");
    EXPECT_EQ(CheckedName("a\\b\nc"), "\\a\\\\b\\nc");
}
