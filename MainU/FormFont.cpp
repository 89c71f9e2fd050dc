#include "FormFont.h"

#include <QFontDatabase>

namespace {

const QString kDesignFamily = QStringLiteral("MS Sans Serif");
const QString kSubstituteFamily = QStringLiteral("DejaVu Sans");

} // namespace

QFont FormFont(int characterHeight)
{
    QFont font;
    font.setStyleHint(QFont::SansSerif);
    if (QFontDatabase::hasFamily(kDesignFamily)) {
        font.setFamily(kDesignFamily);
        font.setPixelSize(characterHeight);
        return font;
    }
    if (QFontDatabase::hasFamily(kSubstituteFamily))
        font.setFamily(kSubstituteFamily);
    font.setPixelSize(characterHeight * 9 / 10);
    return font;
}
