#include "ShellQuote.h"

#include <cwchar>
#include <cwctype>

namespace {

enum class Kind {
    Plain,        // needs no quotes and is the same in double quotes
    Unquoted,     // needs no quotes where it stands, but is not taken for plain
    Special,      // the shell would take it: quotes are needed
    SpecialPlain, // needs quotes, and is the same in double quotes
    Quote,        // '
    Escape,       // does not print: an escape inside $'...'
};

// One character of name at at: its kind, its length in bytes, and for an
// escape the letter that names it (0: octal).
struct Character {
    Kind kind;
    int length;
    char letter = 0;
};

Character Classify(std::string_view name, std::size_t at)
{
    const char c = name[at];
    switch (c) {
    case '\a':
        return {Kind::Escape, 1, 'a'};
    case '\b':
        return {Kind::Escape, 1, 'b'};
    case '\f':
        return {Kind::Escape, 1, 'f'};
    case '\n':
        return {Kind::Escape, 1, 'n'};
    case '\r':
        return {Kind::Escape, 1, 'r'};
    case '\t':
        return {Kind::Escape, 1, 't'};
    case '\v':
        return {Kind::Escape, 1, 'v'};
    case '{':
    case '}':
        // Special only alone.
        return {name.size() == 1 ? Kind::SpecialPlain : Kind::Unquoted, 1};
    case '#':
    case '~':
        return {at == 0 ? Kind::SpecialPlain : Kind::Unquoted, 1};
    case ' ':
        return {Kind::SpecialPlain, 1};
    case '\'':
        return {Kind::Quote, 1};
    case ':': // the colon ends a name in "NAME: reason"
        return {Kind::SpecialPlain, 1};
    case '!':
    case '"':
    case '$':
    case '&':
    case '(':
    case ')':
    case '*':
    case ';':
    case '<':
    case '=':
    case '>':
    case '[':
    case '^':
    case '`':
    case '|':
    case '?':
    case '\\':
        return {Kind::Special, 1};
    default:
        break;
    }
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80)
        return {byte >= 0x20 && byte < 0x7f ? Kind::Plain : Kind::Escape, 1};
    // A character of the locale's multibyte set prints as it is.
    std::mbstate_t state{};
    wchar_t wide = 0;
    const std::size_t n = std::mbrtowc(&wide, name.data() + at, name.size() - at, &state);
    if (n == 0 || n > name.size() - at || !std::iswprint(static_cast<wint_t>(wide)))
        return {Kind::Escape, 1};
    return {Kind::Plain, static_cast<int>(n)};
}

} // namespace

std::string ShellQuoted(std::string_view name)
{
    bool needsQuotes = name.empty();
    bool quote = false;
    bool allPlainInDoubleQuotes = true;
    for (std::size_t at = 0; at < name.size();) {
        const Character c = Classify(name, at);
        needsQuotes = needsQuotes || (c.kind != Kind::Plain && c.kind != Kind::Unquoted);
        quote = quote || c.kind == Kind::Quote;
        allPlainInDoubleQuotes =
            allPlainInDoubleQuotes &&
            (c.kind == Kind::Plain || c.kind == Kind::SpecialPlain || c.kind == Kind::Quote);
        at += static_cast<std::size_t>(c.length);
    }
    if (!needsQuotes)
        return std::string(name);
    // An apostrophe reads better in double quotes, where nothing else changes.
    if (quote && allPlainInDoubleQuotes)
        return '"' + std::string(name) + '"';

    std::string out = "'";
    bool inEscape = false; // within $'...'
    for (std::size_t at = 0; at < name.size();) {
        const Character c = Classify(name, at);
        if (c.kind == Kind::Escape) {
            if (!inEscape)
                out += "'$'";
            inEscape = true;
            for (int n = 0; n < c.length; ++n) {
                const auto byte = static_cast<unsigned char>(name[at + static_cast<std::size_t>(n)]);
                out += '\\';
                if (c.letter != 0) {
                    out += c.letter;
                } else {
                    out += char('0' + (byte >> 6));
                    out += char('0' + ((byte >> 3) & 7));
                    out += char('0' + (byte & 7));
                }
            }
        } else if (c.kind == Kind::Quote) {
            out += "'\\''";
            inEscape = false;
        } else {
            if (inEscape)
                out += "''";
            inEscape = false;
            out += name.substr(at, static_cast<std::size_t>(c.length));
        }
        at += static_cast<std::size_t>(c.length);
    }
    out += '\'';
    return out;
}
