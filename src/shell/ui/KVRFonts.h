#pragma once
// The room's fonts. The views name the faces they were designed with; on Linux those map to metric
// twins (Arial → Liberation Sans, Lucida Grande → DejaVu Sans). Sizes are pixel sizes: the fields are
// 20 pixels high whatever the screen's dots per inch.
#include <QFont>

class KVRFonts {
public:
    // Once, before the first view is made; repeated calls do nothing more.
    static void installSubstitutions();
    static QFont arial(int pixelSize);
};
