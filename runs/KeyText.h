// The key as the cipher and the key check see it: the text of KeyEdit in the
// Windows ANSI code page of the program this one replaces (Windows-1251), one
// byte per character, so that files encrypted there decrypt here.
#pragma once

#include "SecretBytes.h"

#include <QString>

// The longest key the cipher takes: a short string holds at most 255 bytes.
inline constexpr int kMaxKeyLength = 255;

// Why text cannot be a key, or an empty text when it can: every character of a
// key must have its byte in Windows-1251. Otherwise keys that differ would be
// the same key ("密码" and "漢字" would both be "??"); a key typed as "?" is a
// key like any other, so that files whose keys went through "?" stay readable.
QString KeyTextRefusal(const QString& text);

// The Windows-1251 bytes of the first maxChars characters of text. A character
// Windows-1251 has no place for becomes "?", as the Windows conversion makes it
// (the runs refuse such a key first, see KeyTextRefusal); a character outside
// the Basic Multilingual Plane is one character, one "?".
SecretBytes KeyTextBytes(const QString& text, int maxChars = kMaxKeyLength);

// The key as RC4Init takes it: a length byte, then at most 255 key bytes.
SecretBytes KeyShortString(const SecretBytes& keyBytes);

// The last holder of a key's text wipes it: text's characters are overwritten
// when no other QString shares them (a shared copy leaves them to the holder
// that ends last, which calls this too), and text is emptied either way.
void WipeText(QString& text);
