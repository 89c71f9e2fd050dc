// md5sum's own words, which scripts look for: taken from the system's
// coreutils catalog for the locale's language, with md5sum's English text as
// the key, so that ombrel --md5 says exactly what md5sum says in every
// language without our writing a word of it; English where the catalog is not
// installed. The caller sets the locale (setlocale(LC_ALL, "")) first.
// Names in them are given already quoted (ShellQuote.h).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace md5sum_text {

// How a list read from standard input is named.
std::string StandardInput();
// What follows "NAME: " in a check.
std::string Ok();
std::string Failed();
std::string FailedOpenOrRead();

std::string ImproperLine(std::string_view list, std::uintmax_t line);
std::string ImproperCount(std::uintmax_t lines);
std::string UnreadCount(std::uintmax_t files);
std::string MismatchCount(std::uintmax_t digests);
std::string NoneVerified(std::string_view list);
std::string NoProperLines(std::string_view list);
std::string ReadError(std::string_view list);

// "write error: " and the system's reason.
std::string WriteError(int error);
// A file's failure: "NAME: reason".
std::string Failure(std::string_view name, int error);

// A command line md5sum refuses.
std::string TagWithCheck();
std::string ModeWithCheck();
// option: "--status", "--warn", ...
std::string OnlyWhenVerifying(std::string_view option);
std::string TagWithText();

} // namespace md5sum_text
