#include "ByteSize.h"

#include "Said.h"

#include <QLocale>

#include <cmath>
#include <iterator>

QString ByteSize(std::uint64_t bytes)
{
    const QLocale locale;
    if (bytes < 1024)
        return Said("files", "%1 байт").arg(locale.toString(qulonglong(bytes)));
    const char* const units[] = {QT_TRANSLATE_NOOP("files", "%1 КБ"), QT_TRANSLATE_NOOP("files", "%1 МБ"),
                                 QT_TRANSLATE_NOOP("files", "%1 ГБ")};
    double amount = double(bytes) / 1024.0;
    std::size_t unit = 0;
    // Rounded as it is shown: 1023.96 KB is 1 MB, not "1024 KB".
    while (unit + 1 < std::size(units) && amount >= 1023.95) {
        amount /= 1024.0;
        ++unit;
    }
    const double tenths = std::round(amount * 10.0);
    const bool whole = amount >= 9.95 || std::fmod(tenths, 10.0) == 0.0;
    return Said("files", units[unit]).arg(locale.toString(amount, 'f', whole ? 0 : 1));
}
