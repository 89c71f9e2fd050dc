// Sizes in messages as people read them, in the window's Russian.
#include "ByteSize.h"

#include <QLocale>

#include <gtest/gtest.h>

#include <cstdint>

TEST(ByteSize, ReadsAsPeopleReadSizes)
{
    // The numbers in Russian form, whatever the machine's locale.
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    const std::uint64_t KiB = 1024;
    const std::uint64_t MiB = KiB * KiB;
    const std::uint64_t GiB = MiB * KiB;
    const struct {
        std::uint64_t bytes;
        const char* shown;
    } cases[] = {
        {0, "0 байт"},
        {1, "1 байт"},
        {1023, "1\u00a0023 байт"},
        {KiB, "1 КБ"},
        {KiB + KiB / 2, "1,5 КБ"},
        {512 * KiB, "512 КБ"},
        {MiB - 1, "1 МБ"},       // 1023.999 KB would read as "1024 КБ"
        {10 * MiB - 1, "10 МБ"}, // 9.9999 MB, no decimal from ten on
        {314576896, "300 МБ"},   // the room an MD5 run of a 300 MB file needs
        {104853504, "100 МБ"},   // 99.996 MB
        {GiB + GiB / 2, "1,5 ГБ"},
        {5 * 1024 * GiB, "5\u00a0120 ГБ"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(ByteSize(c.bytes).toStdString(), c.shown);
    }
    QLocale::setDefault(before);
}
