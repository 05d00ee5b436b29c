#pragma once
// Where the renderer gets the pictures it does not own: the page image that erasers repaint from, and
// the pictures pasted on the board, which arrive from the file server some time after their record.
#include <string>

class QImage;

class KVRBoardImageSource {
public:
    virtual ~KVRBoardImageSource() = default;
    // The image of the document page shown, or null on a whiteboard (erasers then paint white).
    virtual const QImage* pageImage() const = 0;
    // A pasted picture by its file name, or null until it is loaded.
    virtual const QImage* drawingImage(const std::string& filename) const = 0;
};
