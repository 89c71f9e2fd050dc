/*
 * Tries the families in order of fit and takes the first one installed; with none of the three, Qt
 * picks a sans serif by the style hint, at the reduced height.
 */
#include "FormFont.h"

#include <QFontDatabase>

namespace {

const QString kDesignFamily = QStringLiteral("MS Sans Serif");
const QString kSameWidthFamily = QStringLiteral("Liberation Sans");
const QString kWiderFamily = QStringLiteral("DejaVu Sans");

} // namespace

QFont FormFont(int characterHeight)
{
    QFont font;
    font.setStyleHint(QFont::SansSerif);
    for (const QString& family : {kDesignFamily, kSameWidthFamily}) {
        if (QFontDatabase::hasFamily(family)) {
            font.setFamily(family);
            font.setPixelSize(characterHeight);
            return font;
        }
    }
    if (QFontDatabase::hasFamily(kWiderFamily))
        font.setFamily(kWiderFamily);
    // Integer division rounds down: 10 gives 9, 11 also gives 9, and 19 gives 17.
    font.setPixelSize(characterHeight * 9 / 10);
    return font;
}
