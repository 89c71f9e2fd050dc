// md5sum's options read from the arguments as they are: what the program's
// front runs by, and what it leaves to the rest of the program. (The table
// of cases against md5sum itself is tests/cli/Md5sumTableTest.cpp.)
#include "Md5sumOptions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Passed as the default job count; it differs from the counts 3 and 5 that the tests give, so a
// value read from the arguments cannot be mistaken for the default.
constexpr int kDefaultJobs = 6;

// Takes the list by value because argv needs writable strings that stay alive for the whole call.
Md5sumCommandLine Read(std::vector<std::string> arguments)
{
    // Must come before the pointers are collected: inserting can move the strings and leave
    // earlier data() pointers dangling.
    arguments.insert(arguments.begin(), "ombrel");
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    // As for main, argv ends in a null pointer that argc leaves out: for {"--md5", "a"} argc is 3
    // and argv has 4 entries.
    argv.push_back(nullptr);
    return ReadMd5sumCommandLine(static_cast<int>(arguments.size()), argv.data(), kDefaultJobs);
}

using Kind = Md5sumCommandLine::Kind;

} // namespace

TEST(Md5sumOptions, WhatIsMd5sumsAndWhatIsNot)
{
    struct Row {
        std::vector<std::string> arguments;
        Kind kind;
    };
    // Without --md5, -c or --check a line is Other, and after "--" even --md5 is only a name. One
    // unknown letter spoils a whole cluster, as in -bx. A job count that is missing gives Other,
    // but one that is present and unusable (x, 0, 33) gives BadJobs.
    const Row rows[] = {
        {{"--md5", "a"}, Kind::Run},
        {{"a", "--md5"}, Kind::Run},
        {{"-c", "list"}, Kind::Run},
        {{"--check"}, Kind::Run},
        {{"--md5", "-bz", "a"}, Kind::Run},
        {{"a"}, Kind::Other},
        {{}, Kind::Other},
        {{"--tag", "a"}, Kind::Other},
        {{"--md5", "--rc4", "a"}, Kind::Other},
        {{"--md5", "--help"}, Kind::Other},
        {{"--md5", "-h"}, Kind::Other},
        {{"--md5", "--version"}, Kind::Other},
        {{"--md5", "--bogus"}, Kind::Other},
        {{"--md5", "-bx"}, Kind::Other},
        {{"--md5", "--tag=1"}, Kind::Other},
        {{"--md5", "-j"}, Kind::Other},
        {{"--md5", "--jobs"}, Kind::Other},
        {{"--", "--md5"}, Kind::Other},
        {{"--md5", "-j", "x"}, Kind::BadJobs},
        {{"--md5", "-j0"}, Kind::BadJobs},
        {{"--md5", "--jobs=33"}, Kind::BadJobs},
        {{"--md5", "--tag", "-c"}, Kind::Refused},
        {{"--md5", "--status"}, Kind::Refused},
    };
    for (const Row& row : rows) {
        std::string shown;
        for (const std::string& argument : row.arguments)
            shown += argument + ' ';
        SCOPED_TRACE(shown);
        EXPECT_EQ(Read(row.arguments).kind, row.kind);
    }
}

TEST(Md5sumOptions, NamesAndJobsAsGiven)
{
    // A lone "-" is a name, and options may stand between names. After "--" the words -c and --tag
    // are names too, so check and form.tag stay false.
    const Md5sumCommandLine line = Read({"--md5", "a", "-", "-j3", "b", "--", "-c", "--tag"});
    ASSERT_EQ(line.kind, Kind::Run);
    EXPECT_EQ(line.names, (std::vector<std::string>{"a", "-", "b", "-c", "--tag"}));
    EXPECT_EQ(line.options.jobs, 3);
    EXPECT_FALSE(line.options.check);
    EXPECT_FALSE(line.options.form.tag);

    // The first element spells out its type because the loop's list type is deduced from it. In
    // -bj 5 the j ends a cluster and takes the next argument.
    for (const std::vector<std::string>& jobs : {std::vector<std::string>{"-j", "5"},
                                                 {"-j5"},
                                                 {"-j=5"},
                                                 {"--jobs", "5"},
                                                 {"--jobs=5"},
                                                 {"-bj", "5"}}) {
        std::vector<std::string> arguments = {"--md5"};
        arguments.insert(arguments.end(), jobs.begin(), jobs.end());
        SCOPED_TRACE(jobs.front());
        const Md5sumCommandLine read = Read(arguments);
        ASSERT_EQ(read.kind, Kind::Run);
        EXPECT_EQ(read.options.jobs, 5);
        // A 5 not taken as the value of -j would turn up here as a name.
        EXPECT_TRUE(read.names.empty());
    }
    EXPECT_EQ(Read({"--md5"}).options.jobs, kDefaultJobs);
}

// As md5sum: the last of --status, --warn and --quiet wins, and of --binary,
// --text and --tag; the checks come in md5sum's order.
TEST(Md5sumOptions, TheLastOfEachGroupWins)
{
    const Md5sumCommandLine warn = Read({"-c", "--status", "--quiet", "--warn"});
    ASSERT_EQ(warn.kind, Kind::Run);
    EXPECT_TRUE(warn.options.warn);
    EXPECT_FALSE(warn.options.status);
    EXPECT_FALSE(warn.options.quiet);
    EXPECT_TRUE(Read({"--md5", "-t", "-b"}).options.form.binary);
    EXPECT_FALSE(Read({"--md5", "-b", "-t"}).options.form.binary);
    const Md5sumCommandLine tag = Read({"--md5", "-t", "--tag"});
    ASSERT_EQ(tag.kind, Kind::Run);
    EXPECT_TRUE(tag.options.form.tag);
    // --tag sets binary as well, even after -t.
    EXPECT_TRUE(tag.options.form.binary);
    // Only the option left standing is refused.
    const Md5sumCommandLine refused = Read({"--md5", "--status", "--warn"});
    ASSERT_EQ(refused.kind, Kind::Refused);
    // --warn has replaced --status, so the message must name --warn.
    EXPECT_NE(refused.refusal.find("--warn"), std::string::npos) << refused.refusal;
}
