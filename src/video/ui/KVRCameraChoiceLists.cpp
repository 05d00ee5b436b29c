/*
 * Builds and reads the combo boxes for frame rate and capture format that the camera pages share.
 * fillFrames and fillResolutions clear their combo, refill it and pick an entry. selectedSize
 * later parses the chosen format text back into a width and height.
 */
#include "video/ui/KVRCameraChoiceLists.h"

#include <QComboBox>
#include <QStandardItemModel>

#include "video/KVRCameraInfo.h"
#include "video/KVRVideoImage.h"

namespace KVRCameraChoiceLists {

QString frameRateText(int fps) { return QString::asprintf("%d fps", fps); }

void fillFrames(QComboBox* combo, int64_t fps) {
    combo->clear();
    for (int f = 1; f <= 30; ++f) combo->addItem(frameRateText(f), f);
    // The index is the rate minus one because the entries start at 1. For example, 15 selects
    // index 14, while 0 or 60 selects index 4, the "5 fps" entry.
    combo->setCurrentIndex(fps >= 1 && fps <= 30 ? static_cast<int>(fps - 1) : 4);
}

void fillResolutions(QComboBox* combo, const KVRCameraInfo& camera, int64_t width, int64_t height) {
    combo->clear();
    const QString wanted = QString::asprintf("%ld x %ld", static_cast<long>(width), static_cast<long>(height));
    // Stays 0, the first format, when no entry's text equals the "W x H" string built from width
    // and height.
    int selected = 0;
    auto* model = qobject_cast<QStandardItemModel*>(combo->model());
    for (size_t i = 0; i < camera.formatCount(); ++i) {
        const QString text = QString::fromStdString(*camera.format(i));
        combo->addItem(text);
        if (text == wanted) selected = static_cast<int>(i);  // the last equal entry wins
        // Shown, as the camera offers it, but not selectable: its picture would not fit the encoder's
        // frame buffer and nothing would be sent.
        auto size = KVRCameraInfo::parseFormat(text.toStdString());
        // Greying out needs the combo's model to be a QStandardItemModel, which is QComboBox's
        // default. A format that parseFormat cannot split is greyed out as well.
        if (model && (!size || !kvr::videoSizeFits(size->first, size->second)))
            model->item(static_cast<int>(i))->setEnabled(false);
    }
    combo->setCurrentIndex(selected);
}

void selectedSize(const QComboBox* combo, int64_t& width, int64_t& height) {
    width = 160;
    height = 120;
    // An empty list gives index −1, which keeps the 160 × 120 defaults.
    if (combo->currentIndex() < 0) return;
    if (auto size = KVRCameraInfo::parseFormat(combo->currentText().toStdString())) {
        width = size->first;
        height = size->second;
    }
}

}  // namespace KVRCameraChoiceLists
