/*
 * Turns the program's arguments into the names, options and kind of run they ask for. They are
 * read from left to right into a Given, where a later option can overrule an earlier one. Only
 * when all are read does Refusal() judge the combination, and after it Jobs() the number of
 * threads. An option that cannot be read ends it at once with a default-made result, the names
 * gathered so far dropped.
 */
#include "Md5sumOptions.h"

#include "Md5sumTexts.h"

#include <charconv>
#include <optional>
#include <string_view>

namespace {

enum class Option { Md5, Check, Binary, Text, Tag, Zero, Quiet, Status, Warn, Strict, IgnoreMissing, Jobs };

struct Spelling {
    Option option;
    char shortName; // 0: none
    std::string_view longName;
};

// The one table of md5sum's options; -j alone takes a value.
constexpr Spelling kSpellings[] = {
    {Option::Md5, 0, "md5"},
    {Option::Check, 'c', "check"},
    {Option::Binary, 'b', "binary"},
    {Option::Text, 't', "text"},
    {Option::Tag, 0, "tag"},
    {Option::Zero, 'z', "zero"},
    {Option::Quiet, 0, "quiet"},
    {Option::Status, 0, "status"},
    {Option::Warn, 'w', "warn"},
    {Option::Strict, 0, "strict"},
    {Option::IgnoreMissing, 0, "ignore-missing"},
    {Option::Jobs, 'j', "jobs"},
};

// Whole names only: a shortened "--che" is not found. The caller has cut off any "=" and value.
std::optional<Option> Long(std::string_view name)
{
    for (const Spelling& spelling : kSpellings)
        if (spelling.longName == name)
            return spelling.option;
    return std::nullopt;
}

std::optional<Option> Short(char name)
{
    for (const Spelling& spelling : kSpellings)
        if (spelling.shortName != 0 && spelling.shortName == name)
            return spelling.option;
    return std::nullopt;
}

// What the options said, in the order given: the last of --status, --warn and
// --quiet, and of --binary, --text and --tag, wins, as in md5sum.
struct Given {
    bool md5 = false;
    // 0 is text and 1 binary. The third state lets Refusal() tell an explicit --text from no mode
    // at all.
    int binary = -1; // neither asked for
    Md5sumOptions options;
    std::optional<std::string> jobs;

    void set(Option option)
    {
        Md5sumOptions& o = options;
        switch (option) {
        case Option::Md5:
            md5 = true;
            break;
        case Option::Check:
            o.check = true;
            break;
        case Option::Binary:
            binary = 1;
            break;
        case Option::Text:
            binary = 0;
            break;
        case Option::Tag:
            o.form.tag = true;
            // Overrules an earlier --text, so "--text --tag" passes, while "--tag --text" ends
            // with 0 here and is refused.
            binary = 1;
            break;
        case Option::Zero:
            o.form.zero = true;
            break;
        case Option::Quiet:
            o.quiet = true;
            o.status = o.warn = false;
            break;
        case Option::Status:
            o.status = true;
            o.warn = o.quiet = false;
            break;
        case Option::Warn:
            o.warn = true;
            o.status = o.quiet = false;
            break;
        case Option::Strict:
            o.strict = true;
            break;
        case Option::IgnoreMissing:
            o.ignoreMissing = true;
            break;
        // Its value is kept in jobs by the reader of the arguments, which alone can see the next
        // one.
        case Option::Jobs:
            break;
        }
    }
};

// md5sum's checks, in md5sum's order; nothing when the options go together.
std::optional<std::string> Refusal(const Given& given)
{
    const Md5sumOptions& o = given.options;
    if (o.form.tag && given.binary == 0)
        return md5sum_text::TagWithText();
    // Has to come before the test of the mode: --tag sets binary to 1, so --tag with --check would
    // otherwise get the message about modes.
    if (o.form.tag && o.check)
        return md5sum_text::TagWithCheck();
    if (given.binary >= 0 && o.check)
        return md5sum_text::ModeWithCheck();
    if (!o.check) {
        // With several of these set, the first in this table is named, whatever their order on the
        // command line.
        const std::pair<bool, const char*> checkOnly[] = {{o.ignoreMissing, "--ignore-missing"},
                                                          {o.status, "--status"},
                                                          {o.warn, "--warn"},
                                                          {o.quiet, "--quiet"},
                                                          {o.strict, "--strict"}};
        for (const auto& [set, name] : checkOnly)
            if (set)
                return md5sum_text::OnlyWhenVerifying(name);
    }
    return std::nullopt;
}

// The whole value has to be a decimal number from 1 to kMostJobsAsked. "4x" stops before its end,
// "+4" and an empty value do not parse, and a number too large for int comes back as an error.
std::optional<int> Jobs(const std::string& value)
{
    int jobs = 0;
    const char* const end = value.data() + value.size();
    const auto [at, error] = std::from_chars(value.data(), end, jobs);
    if (error != std::errc() || at != end || value.empty() || jobs < 1 || jobs > kMostJobsAsked)
        return std::nullopt;
    return jobs;
}

} // namespace

Md5sumCommandLine ReadMd5sumCommandLine(int argc, char** argv, int defaultJobs)
{
    Md5sumCommandLine line;
    Given given;
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        // Names may stand between options. A lone "-" is a name, as is an empty argument, and
        // after "--" everything is.
        if (optionsEnded || argument == "-" || !argument.starts_with('-')) {
            line.names.emplace_back(argument);
        } else if (argument == "--") {
            optionsEnded = true;
        } else if (argument.starts_with("--")) {
            const std::string_view body = argument.substr(2);
            const std::size_t equals = body.find('=');
            // Without an "=", equals is npos and substr() takes the whole body. "--jobs=4" splits
            // into "jobs" and "4".
            const std::optional<Option> option = Long(body.substr(0, equals));
            if (!option)
                return {};
            // The next argument is taken as the value even if it looks like an option: "--jobs
            // --check" makes "--check" the value, which Jobs() later refuses.
            if (*option == Option::Jobs) {
                if (equals != std::string_view::npos)
                    given.jobs = std::string(body.substr(equals + 1));
                else if (i + 1 < argc)
                    given.jobs = argv[++i];
                else
                    return {};
            } else if (equals != std::string_view::npos) {
                return {};
            }
            given.set(*option);
        } else {
            // Letters may share one dash: "-cw" sets check, then warn, and "-cj4" sets check and
            // takes "4" as the jobs.
            for (std::size_t at = 1; at < argument.size(); ++at) {
                const std::optional<Option> option = Short(argument[at]);
                if (!option)
                    return {};
                if (*option == Option::Jobs) {
                    // The rest of the argument is the value, after an "=" if
                    // there is one; else the next argument is.
                    if (at + 1 < argument.size())
                        given.jobs = std::string(argument.substr(argument[at + 1] == '=' ? at + 2 : at + 1));
                    else if (i + 1 < argc)
                        given.jobs = argv[++i];
                    else
                        return {};
                    // What is left of the argument was the value, so its characters must not be
                    // read as options.
                    break;
                }
                given.set(*option);
            }
        }
    }
    // Tested before Refusal(), so options that clash get no message of their own unless --md5 or
    // --check is there.
    if (!given.md5 && !given.options.check)
        return {};
    if (std::optional<std::string> refusal = Refusal(given)) {
        line.kind = Md5sumCommandLine::Kind::Refused;
        line.refusal = std::move(*refusal);
        return line;
    }
    line.options = given.options;
    // No mode asked for, -1, becomes text here. After --tag this is true, which Md5sumLine() does
    // not look at in the tag form.
    line.options.form.binary = given.binary == 1;
    line.options.jobs = defaultJobs;
    // Only the last value given is checked: "-j x -j 2" runs with 2. A clash of options has
    // already been reported ahead of a bad number.
    if (given.jobs) {
        const std::optional<int> jobs = Jobs(*given.jobs);
        if (!jobs) {
            line.kind = Md5sumCommandLine::Kind::BadJobs;
            line.jobsValue = *given.jobs;
            return line;
        }
        line.options.jobs = *jobs;
    }
    line.kind = Md5sumCommandLine::Kind::Run;
    return line;
}
