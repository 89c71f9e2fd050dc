/*
 * Writes md5sum's lines and reads them back. Writing escapes the name where needed and sets it
 * beside the digest in the tagged or the plain form. Reading takes off leading blanks and the
 * escape mark, picks the form, and brings both forms together in Entry(), which checks the digest
 * and restores the name. The layout is passed by reference, so a caller that hands one variable to
 * successive lines lets an earlier plain line decide how later ones are read.
 */
#include "Md5sumList.h"

#include "LineNames.h"

namespace {

constexpr qsizetype kDigestLength = 32;
// The digest, a blank and a name of one byte.
constexpr qsizetype kShortestLine = kDigestLength + 2;

// Nothing for a NUL, a lone backslash at the end or an escape other than the three below, so a
// damaged name refuses its line instead of naming another file.
std::optional<QByteArray> Unescaped(const QByteArray& name)
{
    QByteArray out;
    out.reserve(name.size());
    for (qsizetype i = 0; i < name.size(); ++i) {
        if (name[i] == '\0')
            return std::nullopt;
        if (name[i] != '\\') {
            out += name[i];
            continue;
        }
        // Steps onto the escaped byte, so the second backslash of a pair starts no escape of its
        // own: two backslashes and an n give one backslash and an n, not a newline.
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
QByteArray UpToNul(const QByteArray& bytes)
{
    const qsizetype nul = bytes.indexOf('\0');
    return nul < 0 ? bytes : bytes.left(nul);
}

std::optional<QByteArray> DigestField(const QByteArray& field)
{
    if (field.size() != kDigestLength)
        return std::nullopt;
    for (char c : field) {
        const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        if (!hex)
            return std::nullopt;
    }
    return field.toLower();
}

std::optional<Md5sumEntry> Entry(const QByteArray& digest, const QByteArray& name, bool escaped)
{
    const std::optional<QByteArray> checked = DigestField(digest);
    if (!checked)
        return std::nullopt;
    // A NUL cuts an unescaped name short, whereas in an escaped one it refuses the line.
    if (!escaped)
        return Md5sumEntry{*checked, UpToNul(name)};
    const std::optional<QByteArray> plain = Unescaped(name);
    if (!plain)
        return std::nullopt;
    return Md5sumEntry{*checked, *plain};
}

// After "MD5 (": "NAME) = DIGEST", the name up to the last ")".
std::optional<Md5sumEntry> BsdEntry(const QByteArray& rest, bool escaped)
{
    if (rest.isEmpty())
        return std::nullopt;
    // Searched from the end because a name may hold ")" itself: "a) = b) = DIGEST" gives the name
    // "a) = b". The loop stops at 0 without testing that byte, hence the check after it.
    qsizetype close = rest.size() - 1;
    while (close > 0 && rest[close] != ')')
        --close;
    if (rest[close] != ')')
        return std::nullopt;
    qsizetype at = close + 1;
    while (at < rest.size() && IsBlank(rest[at]))
        ++at;
    if (at == rest.size() || rest[at] != '=')
        return std::nullopt;
    ++at;
    while (at < rest.size() && IsBlank(rest[at]))
        ++at;
    return Entry(UpToNul(rest.mid(at)), rest.left(close), escaped);
}

} // namespace

QByteArray Md5sumDigest(const QString& digestText)
{
    return digestText.toLatin1().replace(' ', QByteArray()).toLower();
}

QByteArray Md5sumLine(const QByteArray& digest, const QByteArray& name, const Md5sumForm& form)
{
    // With zero, lines end in a NUL, so a newline in a name can't split one and the name goes out
    // as it is.
    const bool escape = !form.zero && NeedsEscape(name);
    const QByteArray shown = escape ? EscapedName(name) : name;
    QByteArray line = escape ? QByteArray("\\") : QByteArray();
    if (form.tag)
        line += "MD5 (" + shown + ") = " + digest;
    else
        line += digest + (form.binary ? " *" : "  ") + shown;
    line += form.zero ? '\0' : '\n';
    return line;
}

QByteArray Md5sumLine(const QByteArray& digest, const QByteArray& name)
{
    QByteArray line = Md5sumLine(digest, name, Md5sumForm{});
    // Either line end is a single byte.
    line.chop(1);
    return line;
}

std::optional<Md5sumEntry> ParseMd5sumLine(const QByteArray& line, Md5sumLayout& layout)
{
    qsizetype at = 0;
    while (at < line.size() && IsBlank(line[at]))
        ++at;
    const bool escaped = at < line.size() && line[at] == '\\';
    if (escaped)
        ++at;

    static const QByteArray bsdStart = "MD5";
    // No plain line is lost here, since "M" is no hexadecimal digit.
    if (line.mid(at).startsWith(bsdStart)) {
        at += bsdStart.size();
        if (at < line.size() && line[at] == ' ')
            ++at;
        if (at < line.size() && line[at] == '(')
            return BsdEntry(line.mid(at + 1), escaped);
        return std::nullopt;
    }

    // At least 34 bytes must be left: 32 of digest, a blank and one of name. The reads at line[at]
    // below rely on it.
    if (line.size() - at < kShortestLine)
        return std::nullopt;
    const QByteArray digest = line.mid(at, kDigestLength);
    at += kDigestLength;
    if (!IsBlank(line[at]))
        return std::nullopt;
    ++at;
    // The layout is settled by the line's shape before its digest is looked
    // at, as md5sum settles it.
    if (line.size() - at == 1 || (line[at] != ' ' && line[at] != '*')) {
        // A single remaining byte is the name even if it is a blank or "*", as skipping it would
        // leave none. Once a standard line has been seen, a line with one separator is refused.
        if (layout == Md5sumLayout::Standard)
            return std::nullopt;
        layout = Md5sumLayout::Reversed;
    } else if (layout != Md5sumLayout::Reversed) {
        // Under Reversed neither branch runs, so a second blank or a "*" stays as the first byte
        // of the name.
        layout = Md5sumLayout::Standard;
        ++at; // the mode: ' ' text, '*' binary, the same digest either way
    }
    return Entry(UpToNul(digest), line.mid(at), escaped);
}

std::optional<Md5sumEntry> ParseMd5sumLine(const QByteArray& line)
{
    Md5sumLayout layout = Md5sumLayout::Unknown;
    return ParseMd5sumLine(line, layout);
}
