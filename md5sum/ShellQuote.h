// A name in a message, quoted as coreutils quotes it (its shell-escape style,
// with the colon quoted too): as it is when the shell would take it so, else
// in single quotes, with the bytes that do not print as $'\n' or $'\303'.
// Scripts that compare md5sum's messages with ours see the same bytes.
#pragma once

#include <string>
#include <string_view>

std::string ShellQuoted(std::string_view name);
