// The window's fonts. The form was laid out for "MS Sans Serif", whose texts
// fill their controls closely; it is used where it is installed. Elsewhere
// DejaVu Sans takes its place (fonts-dejavu-core, on every Debian desktop),
// which runs about a tenth wider, so it is set at nine tenths of the pixel
// height and every text keeps to the room it was given.
#pragma once

#include <QFont>

// characterHeight: the design's font height in pixels, without internal
// leading (10 for the form, 11 for the key caption, 19 for the buttons).
QFont FormFont(int characterHeight);
