#pragma once
// The camera lists both camera pages show: frame rates 1..30 and a camera's capture formats, with the
// same selection rules and the same formats greyed out.
#include <QString>
#include <cstdint>

class KVRCameraInfo;
class QComboBox;

namespace KVRCameraChoiceLists {
// "5 fps".
QString frameRateText(int fps);
// frameRateText for 1..30 (the rate as item data); `fps` outside 1..30 selects 5.
void fillFrames(QComboBox* combo, int64_t fps);
// The camera's "W x H" formats; the last entry equal to width × height is selected, else the first.
// Formats whose picture would not fit the encoder's frame buffer show but cannot be chosen.
void fillResolutions(QComboBox* combo, const KVRCameraInfo& camera, int64_t width, int64_t height);
// Width and height of the selected format; 160 × 120 when none is selected or it does not split.
void selectedSize(const QComboBox* combo, int64_t& width, int64_t& height);
}  // namespace KVRCameraChoiceLists
