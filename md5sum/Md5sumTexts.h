// md5sum's own words, which scripts look for: taken from the system's
// coreutils catalog for the locale's language, with md5sum's English text as
// the key, so that ombrel --md5 says exactly what md5sum says in every
// language without our writing a word of it; English where the catalog is not
// installed.
//
// The locale is taken from the environment (setlocale(LC_ALL, "")) when the
// first of them is wanted, or by SpeakInTheLocale(): a digest that says
// nothing but its lines does not load it, which is a good part of md5sum's
// own start-up. Names in them come quoted (ShellQuote.h), and the quoting
// too follows the locale: Failure() quotes its name itself, the others take
// it quoted after the locale is set. From one thread only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace md5sum_text {

// Sets the locale from the environment, once.
void SpeakInTheLocale();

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
// A file's failure: "NAME: reason", name as it is, quoted here.
std::string Failure(std::string_view name, int error);

// A command line md5sum refuses.
std::string TagWithCheck();
std::string ModeWithCheck();
// option: "--status", "--warn", ...
std::string OnlyWhenVerifying(std::string_view option);
std::string TagWithText();

} // namespace md5sum_text
