#include "Md5sumTexts.h"

#include "ShellQuote.h"

#include <cinttypes>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <libintl.h>

namespace md5sum_text {

namespace {

// md5sum's message domain: the catalog coreutils installs for each language.
constexpr char kDomain[] = "coreutils";

const char* Words(const char* english)
{
    SpeakInTheLocale();
    return ::dgettext(kDomain, english);
}

// As coreutils picks a plural form for counts beyond an unsigned long.
unsigned long PluralFor(std::uintmax_t n)
{
    constexpr unsigned long kMillion = 1000000;
    return n <= static_cast<std::uintmax_t>(static_cast<unsigned long>(-1))
               ? static_cast<unsigned long>(n)
               : static_cast<unsigned long>(n % kMillion + kMillion);
}

// The catalog's format filled in; the formats are md5sum's, checked by the
// catalog's own tools against the English ones.
template <typename... Arguments> std::string Formatted(const char* format, Arguments... arguments)
{
    const int length = std::snprintf(nullptr, 0, format, arguments...);
    if (length <= 0)
        return {};
    std::string text(static_cast<std::size_t>(length) + 1, '\0');
    std::snprintf(text.data(), text.size(), format, arguments...);
    text.pop_back();
    return text;
}

std::string Counted(const char* one, const char* many, std::uintmax_t n)
{
    SpeakInTheLocale();
    return Formatted(::dngettext(kDomain, one, many, PluralFor(n)), n);
}

std::string AboutList(const char* english, std::string_view list)
{
    return Formatted(Words(english), std::string(list).c_str());
}

} // namespace

void SpeakInTheLocale()
{
    static bool spoken = false;
    if (!spoken)
        std::setlocale(LC_ALL, "");
    spoken = true;
}

std::string StandardInput()
{
    return Words("standard input");
}

std::string Ok()
{
    return Words("OK");
}

std::string Failed()
{
    return Words("FAILED");
}

std::string FailedOpenOrRead()
{
    return Words("FAILED open or read");
}

std::string ImproperLine(std::string_view list, std::uintmax_t line)
{
    return Formatted(Words("%s: %" PRIuMAX ": improperly formatted %s checksum line"),
                     std::string(list).c_str(), line, "MD5");
}

std::string ImproperCount(std::uintmax_t lines)
{
    return Counted("WARNING: %" PRIuMAX " line is improperly formatted",
                   "WARNING: %" PRIuMAX " lines are improperly formatted", lines);
}

std::string UnreadCount(std::uintmax_t files)
{
    return Counted("WARNING: %" PRIuMAX " listed file could not be read",
                   "WARNING: %" PRIuMAX " listed files could not be read", files);
}

std::string MismatchCount(std::uintmax_t digests)
{
    return Counted("WARNING: %" PRIuMAX " computed checksum did NOT match",
                   "WARNING: %" PRIuMAX " computed checksums did NOT match", digests);
}

std::string NoneVerified(std::string_view list)
{
    return AboutList("%s: no file was verified", list);
}

std::string NoProperLines(std::string_view list)
{
    return AboutList("%s: no properly formatted checksum lines found", list);
}

std::string ReadError(std::string_view list)
{
    return AboutList("%s: read error", list);
}

std::string WriteError(int error)
{
    SpeakInTheLocale();
    return std::string(Words("write error")) + ": " + std::strerror(error);
}

std::string Failure(std::string_view name, int error)
{
    SpeakInTheLocale();
    return ShellQuoted(name) + ": " + std::strerror(error);
}

std::string TagWithCheck()
{
    return Words("the --tag option is meaningless when verifying checksums");
}

std::string ModeWithCheck()
{
    return Words("the --binary and --text options are meaningless when verifying checksums");
}

std::string OnlyWhenVerifying(std::string_view option)
{
    // Each option has a sentence of its own in the catalog.
    const std::string english =
        "the " + std::string(option) + " option is meaningful only when verifying checksums";
    return Words(english.c_str());
}

std::string TagWithText()
{
    return Words("--tag does not support --text mode");
}

} // namespace md5sum_text
