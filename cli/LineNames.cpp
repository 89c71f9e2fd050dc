/*
 * Escapes a name in a single pass, so that the backslashes it adds are not escaped again.
 */
#include "LineNames.h"

bool NeedsEscape(const QByteArray& name)
{
    return name.contains('\\') || name.contains('\n') || name.contains('\r');
}

QByteArray EscapedName(const QByteArray& name)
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

QByteArray NameOnLine(const QByteArray& name)
{
    // A backslash or carriage return alone leaves the name as it is here, unlike in NeedsEscape.
    if (name.contains('\n'))
        return '\\' + EscapedName(name);
    return name;
}
