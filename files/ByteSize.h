// A size as people read it in a message: bytes up to a kilobyte, then
// kilobytes, megabytes or gigabytes of 1024 (as "512 kb" means 524,288 bytes),
// with one decimal below ten ("1,5 ГБ", "300 МБ"), the number in the form of
// the default locale (QLocale()), the unit in the language of Said.h.
#pragma once

#include <QString>

#include <cstdint>

QString ByteSize(std::uint64_t bytes);
