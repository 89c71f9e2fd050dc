// The window's fonts. The form was laid out for "MS Sans Serif", whose texts
// fill their controls closely; it is used where it is installed. Elsewhere
// Liberation Sans (fonts-liberation2), whose letters are as wide as the
// Windows sans fonts', takes its place at the same pixel height. Where neither
// is installed, DejaVu Sans, which runs about a tenth wider, is set at nine
// tenths of the height so that every text keeps to the room it was given.
#pragma once

#include <QFont>

// characterHeight: the design's font height in pixels, without internal
// leading (10 for the form, 11 for the key caption, 19 for the buttons).
QFont FormFont(int characterHeight);
