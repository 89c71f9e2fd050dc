#include "Md5sumList.h"

namespace {

constexpr qsizetype kDigestLength = 32;

bool NeedsEscape(const QByteArray& name)
{
    return name.contains('\\') || name.contains('\n') || name.contains('\r');
}

QByteArray Escaped(const QByteArray& name)
{
    QByteArray out;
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

std::optional<QByteArray> Unescaped(const QByteArray& name)
{
    QByteArray out;
    out.reserve(name.size());
    for (qsizetype i = 0; i < name.size(); ++i) {
        if (name[i] != '\\') {
            out += name[i];
            continue;
        }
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

} // namespace

QByteArray Md5sumDigest(const QString& digestText)
{
    return digestText.toLatin1().replace(' ', QByteArray()).toLower();
}

QByteArray Md5sumLine(const QByteArray& digest, const QByteArray& name)
{
    if (NeedsEscape(name))
        return '\\' + digest + "  " + Escaped(name);
    return digest + "  " + name;
}

std::optional<Md5sumEntry> ParseMd5sumLine(const QByteArray& line)
{
    const bool escaped = line.startsWith('\\');
    const QByteArray rest = escaped ? line.mid(1) : line;

    QByteArray digest;
    QByteArray name;
    static const QByteArray bsdStart = "MD5 (";
    static const QByteArray bsdMiddle = ") = ";
    const qsizetype middle = rest.lastIndexOf(bsdMiddle);
    if (rest.startsWith(bsdStart) && middle >= bsdStart.size()) {
        digest = rest.mid(middle + bsdMiddle.size());
        name = rest.mid(bsdStart.size(), middle - bsdStart.size());
    } else {
        if (rest.size() < kDigestLength + 3 || rest[kDigestLength] != ' ')
            return std::nullopt;
        const char mode = rest[kDigestLength + 1];
        if (mode != ' ' && mode != '*')
            return std::nullopt;
        digest = rest.left(kDigestLength);
        name = rest.mid(kDigestLength + 2);
    }

    const std::optional<QByteArray> checked = DigestField(digest);
    if (!checked || name.isEmpty())
        return std::nullopt;
    if (!escaped)
        return Md5sumEntry{*checked, name};
    const std::optional<QByteArray> plain = Unescaped(name);
    if (!plain)
        return std::nullopt;
    return Md5sumEntry{*checked, *plain};
}

bool IsMd5sumComment(const QByteArray& line)
{
    return line.isEmpty() || line.startsWith('#');
}

QByteArray CheckedName(const QByteArray& name)
{
    if (name.contains('\n'))
        return '\\' + Escaped(name);
    return name;
}
