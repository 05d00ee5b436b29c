#pragma once
// What the board contents ask of the view that shows a page. The desktop board view implements it;
// the headless participant has one that only notes what it was asked to show. Main thread only.
#include <memory>

#include "board/KVRBoardShareFileInfo.h"

class KVRBoardPageView {
public:
    virtual ~KVRBoardPageView() = default;
    // Shows the content: a whiteboard page needs nothing, another page's image is at
    // getLocalFilePath(). The view loads it, sets the content's size to the image's (setSize), lays the
    // board out again for the new size at the current zoom and scrolls to the top-left corner.
    // False when the image cannot be loaded; the view then shows nothing.
    virtual bool showContent(const std::shared_ptr<KVRBoardShareFileInfo>& content) = 0;
    // Shows no content (after a page could not be loaded or shown).
    virtual void clearContent() = 0;
    // Paints again: the drawings under the shown page changed their content.
    virtual void repaint() = 0;
};
