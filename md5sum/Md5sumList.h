// The lists md5sum writes and checks: one "DIGEST  NAME" line per file, the
// digest in 32 lower-case hexadecimal digits. A name that holds a backslash, a
// newline or a carriage return is written escaped (\\, \n, \r) on a line that
// begins with a backslash, as md5sum 9 writes it, so that one line is always
// one file and both programs read each other's lists. Lists ended by NUL
// bytes (-z) hold every name as it is.
#pragma once

#include "md5.h"

#include <optional>
#include <string>
#include <string_view>

// The chaining words of a finished digest as md5sum writes them: the bytes in
// little-endian order, 32 lower-case digits.
std::string Md5sumDigits(const MD5State& words);

// How md5sum writes a list: "DIGEST  NAME" (text), "DIGEST *NAME" (binary,
// -b), "MD5 (NAME) = DIGEST" (--tag); each line ended by a newline, or by a
// NUL byte with no escaping (-z).
struct Md5sumForm {
    bool binary = false;
    bool tag = false;
    bool zero = false;
};

// The line for one file, with its line end. name: the name's bytes.
std::string Md5sumLine(std::string_view digest, std::string_view name, const Md5sumForm& form);
// The text form's line without its line end.
std::string Md5sumLine(std::string_view digest, std::string_view name);

struct Md5sumEntry {
    std::string digest; // lower case
    std::string name;   // unescaped
};

// Which of the two plain forms the lines read so far were in: md5sum's
// "DIGEST  NAME", or the single space that BSD's md5 -r writes. As md5sum
// does, the first well-formed line decides, and once one is seen the other is
// taken for a mistake, so that a name beginning with a space cannot pass for
// the other form. A line whose digest is not all hexadecimal decides nothing.
enum class Md5sumLayout { Unknown, Standard, Reversed };

// One line of a list, without its line end: "DIGEST  NAME", "DIGEST *NAME",
// "DIGEST NAME" (see Md5sumLayout) or the BSD form "MD5 (NAME) = DIGEST";
// each may be escaped, and whitespace may come before it. Nothing when the
// line is none of them. An unescaped name ends at a NUL byte, as md5sum reads
// it; an escaped one may hold none.
std::optional<Md5sumEntry> ParseMd5sumLine(std::string_view line, Md5sumLayout& layout);
std::optional<Md5sumEntry> ParseMd5sumLine(std::string_view line);

// The name as md5sum -c shows it in "NAME: OK": escaped, behind a backslash,
// only when it holds a newline.
std::string CheckedName(std::string_view name);
