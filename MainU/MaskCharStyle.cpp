#include "MaskCharStyle.h"

MaskCharStyle::MaskCharStyle(QChar mask) : mask_(mask) {}

int MaskCharStyle::styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                             QStyleHintReturn* returnData) const
{
    if (hint == SH_LineEdit_PasswordCharacter)
        return mask_.unicode();
    // Windows shows the mask at once; some styles show each typed character
    // for a moment first.
    if (hint == SH_LineEdit_PasswordMaskDelay)
        return 0;
    return QProxyStyle::styleHint(hint, option, widget, returnData);
}
