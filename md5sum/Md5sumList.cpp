/*
 * Writes the lines of a digest list and parses them back. Writing escapes a name only where a
 * newline ends the line; parsing skips blanks, notes a leading backslash, then splits the line by
 * its form, BSD or plain. Both forms end in Entry(), which checks the digest and settles the name.
 * The caller's layout variable is the only state kept between lines, so one list's lines go
 * through it in order.
 */
#include "Md5sumList.h"

#include "Md5Message.h"

namespace {

constexpr std::size_t kDigestLength = 32;
// The digest, a blank and a name of one byte.
constexpr std::size_t kShortestLine = kDigestLength + 2;

bool NeedsEscape(std::string_view name)
{
    return name.find_first_of("\\\n\r") != std::string_view::npos;
}

std::string Escaped(std::string_view name)
{
    std::string out;
    out.reserve(name.size() + 8);
    for (char c : name) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else
            out += c;
    }
    return out;
}

// Undoes Escaped(). Nothing for a NUL byte, a backslash at the very end, or a backslash before
// anything but a backslash, n or r.
std::optional<std::string> Unescaped(std::string_view name)
{
    std::string out;
    out.reserve(name.size());
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (name[i] == '\0')
            return std::nullopt;
        if (name[i] != '\\') {
            out += name[i];
            continue;
        }
        // Steps onto the byte after the backslash, so that an escaped backslash is used up whole:
        // two backslashes and an n give one backslash and an n, not a newline.
        if (++i == name.size())
            return std::nullopt;
        switch (name[i]) {
        case '\\':
            out += '\\';
            break;
        case 'n':
            out += '\n';
            break;
        case 'r':
            out += '\r';
            break;
        default:
            return std::nullopt;
        }
    }
    return out;
}

bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

// What a C string of the bytes would hold.
std::string_view UpToNul(std::string_view bytes)
{
    return bytes.substr(0, bytes.find('\0'));
}

bool IsHex(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

std::optional<std::string> DigestField(std::string_view field)
{
    // A digest cut short by UpToNul() is refused here by its length, as is one with a trailing
    // blank, which makes 33.
    if (field.size() != kDigestLength)
        return std::nullopt;
    std::string lower(field);
    for (char& c : lower) {
        if (!IsHex(c))
            return std::nullopt;
        if (c >= 'A' && c <= 'F')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return lower;
}

std::optional<Md5sumEntry> Entry(std::string_view digest, std::string_view name, bool escaped)
{
    std::optional<std::string> checked = DigestField(digest);
    if (!checked)
        return std::nullopt;
    if (!escaped)
        return Md5sumEntry{std::move(*checked), std::string(UpToNul(name))};
    std::optional<std::string> plain = Unescaped(name);
    if (!plain)
        return std::nullopt;
    return Md5sumEntry{std::move(*checked), std::move(*plain)};
}

// After "MD5 (": "NAME) = DIGEST", the name up to the last ")".
std::optional<Md5sumEntry> BsdEntry(std::string_view rest, bool escaped)
{
    // The last one, since a name may hold parentheses itself: "a(1)) = ..." names "a(1)".
    const std::size_t close = rest.rfind(')');
    if (close == std::string_view::npos)
        return std::nullopt;
    std::size_t at = close + 1;
    while (at < rest.size() && IsBlank(rest[at]))
        ++at;
    if (at == rest.size() || rest[at] != '=')
        return std::nullopt;
    ++at;
    while (at < rest.size() && IsBlank(rest[at]))
        ++at;
    // When nothing follows the "=", at equals the size, which substr() allows; the empty digest is
    // then refused by its length.
    return Entry(UpToNul(rest.substr(at)), rest.substr(0, close), escaped);
}

} // namespace

std::string Md5sumDigits(const MD5State& words)
{
    std::string digits(kDigestLength, '0');
    MD5WordDigits(words.A, false, digits.data());
    MD5WordDigits(words.B, false, digits.data() + 8);
    MD5WordDigits(words.C, false, digits.data() + 16);
    MD5WordDigits(words.D, false, digits.data() + 24);
    return digits;
}

std::string Md5sumLine(std::string_view digest, std::string_view name, const Md5sumForm& form)
{
    // A list ended by NUL bytes needs no escape, as a newline in a name cannot end its line there.
    const bool escape = !form.zero && NeedsEscape(name);
    const std::string shown = escape ? Escaped(name) : std::string(name);
    std::string line;
    line.reserve(shown.size() + kDigestLength + 8);
    if (escape)
        line += '\\';
    if (form.tag) {
        line += "MD5 (";
        line += shown;
        line += ") = ";
        line += digest;
    } else {
        line += digest;
        line += form.binary ? " *" : "  ";
        line += shown;
    }
    // The NUL becomes part of the string, so the line has to be written by its size, not as a C
    // string.
    line += form.zero ? '\0' : '\n';
    return line;
}

std::string Md5sumLine(std::string_view digest, std::string_view name)
{
    std::string line = Md5sumLine(digest, name, Md5sumForm{});
    line.pop_back();
    return line;
}

std::optional<Md5sumEntry> ParseMd5sumLine(std::string_view line, Md5sumLayout& layout)
{
    std::size_t at = 0;
    while (at < line.size() && IsBlank(line[at]))
        ++at;
    const bool escaped = at < line.size() && line[at] == '\\';
    if (escaped)
        ++at;

    constexpr std::string_view bsdStart = "MD5";
    if (line.substr(at).starts_with(bsdStart)) {
        at += bsdStart.size();
        if (at < line.size() && line[at] == ' ')
            ++at;
        if (at < line.size() && line[at] == '(')
            return BsdEntry(line.substr(at + 1), escaped);
        return std::nullopt;
    }

    // At least 34 bytes from here on make the digest, line[at] after it and one byte more safe to
    // index below.
    if (line.size() - at < kShortestLine)
        return std::nullopt;
    const std::string_view digest = line.substr(at, kDigestLength);
    at += kDigestLength;
    if (!IsBlank(line[at]))
        return std::nullopt;
    ++at;
    // Only a line that is well formed so far settles the layout: a first line
    // of anything else must not make md5sum's own lines after it unreadable.
    if (!DigestField(UpToNul(digest)))
        return std::nullopt;
    // One byte left can only be a name, with no room for a mode. "DIGEST  a" leaves two, a mode
    // and "a"; in a Reversed list the same line names " a", its space kept.
    if (line.size() - at == 1 || (line[at] != ' ' && line[at] != '*')) {
        if (layout == Md5sumLayout::Standard)
            return std::nullopt;
        layout = Md5sumLayout::Reversed;
    } else if (layout != Md5sumLayout::Reversed) {
        layout = Md5sumLayout::Standard;
        ++at; // the mode: ' ' text, '*' binary, the same digest either way
    }
    // The layout stays settled even if a bad escape in the name makes this line fail.
    return Entry(UpToNul(digest), line.substr(at), escaped);
}

std::optional<Md5sumEntry> ParseMd5sumLine(std::string_view line)
{
    // Starts afresh on each call, so either plain form is taken whatever came before.
    Md5sumLayout layout = Md5sumLayout::Unknown;
    return ParseMd5sumLine(line, layout);
}

std::string CheckedName(std::string_view name)
{
    // A backslash or carriage return alone leaves the name as it is, unlike in NeedsEscape();
    // beside a newline they are escaped too.
    if (name.find('\n') != std::string_view::npos)
        return '\\' + Escaped(name);
    return std::string(name);
}
