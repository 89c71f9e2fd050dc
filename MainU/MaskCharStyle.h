// The look of the application's style, except that a password field masks
// each character with the given one instead of the style's bullet.
#pragma once

#include <QChar>
#include <QProxyStyle>

class MaskCharStyle : public QProxyStyle {
    Q_OBJECT
public:
    explicit MaskCharStyle(QChar mask);

    int styleHint(StyleHint hint, const QStyleOption* option = nullptr, const QWidget* widget = nullptr,
                  QStyleHintReturn* returnData = nullptr) const override;

private:
    QChar mask_;
};
