// The key as the cipher and the key check see it: the text of KeyEdit in the
// Windows ANSI code page of the program this one replaces (Windows-1251), one
// byte per character, so that files encrypted there decrypt here.
#pragma once

#include <QByteArray>
#include <QString>

#include <array>
#include <cstdint>

// The longest key the cipher takes: a short string holds at most 255 bytes.
inline constexpr int kMaxKeyLength = 255;

// The Windows-1251 bytes of the first maxChars characters of text. A character
// Windows-1251 has no place for becomes "?", as the Windows conversion makes it;
// a character outside the Basic Multilingual Plane is one character, one "?".
QByteArray KeyTextBytes(const QString& text, int maxChars = kMaxKeyLength);

// The key as RC4Init takes it: a length byte, then at most 255 key bytes.
using ShortString = std::array<std::uint8_t, 1 + kMaxKeyLength>;
ShortString KeyShortString(const QByteArray& keyBytes);
