/*
 * Reads a picture file after checking its announced size against kMaxPixels, logging and returning
 * a null image on any failure.
 */
#include "board/KVRBoardPicture.h"

#include <QImageReader>

#include "app/KVRLog.h"

QImage KVRBoardPicture::read(const std::string& path) {
    QImageReader reader(QString::fromStdString(path));
    // The size comes from the file header, before any pixels are decoded.
    const QSize size = reader.size();
    if (!size.isValid()) {
        KVRLog("Board picture not readable : %s (%s)", path.c_str(), reader.errorString().toStdString().c_str());
        return {};
    }
    // The multiplication is in 64 bits so large sides cannot overflow; for example, 5000 × 4000 =
    // 20,000,000 exceeds 16,777,216 and is refused.
    if (int64_t{size.width()} * size.height() > kMaxPixels) {
        KVRLog("Board picture refused : %s announces %d x %d pixels, more than any page", path.c_str(), size.width(),
               size.height());
        return {};
    }
    QImage image = reader.read();
    if (image.isNull())
        KVRLog("Board picture not readable : %s (%s)", path.c_str(), reader.errorString().toStdString().c_str());
    return image;
}
