#pragma once
// The marking symbol that mark records place on the page, painted by us rather than shipped as a file.
// Its size matches the square that stands for a picture of unknown size, so its hit rectangle fits it.
class QImage;

namespace KVRMarkSymbol {
// Made once; 16 by 16 pixels with a transparent background.
const QImage& image();
}  // namespace KVRMarkSymbol
