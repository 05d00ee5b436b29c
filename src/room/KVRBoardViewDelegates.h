#pragma once
// The board's views as the dispatcher sees them: the back view that holds the container, the container
// that draws, and the document toolbar. Main thread only.
#include <cstdint>
#include <span>

class KVRRoomPanelView;

class KVRBoardBackViewDelegate {
public:
    virtual ~KVRBoardBackViewDelegate() = default;
    virtual void changedAdmin() {}
    virtual void setZoomButton() {}
    // Puts `view` in the place below the document toolbar.
    virtual void changeToView(KVRRoomPanelView* /*view*/) {}
    virtual KVRRoomPanelView* getContainerView() { return nullptr; }
};

class KVRBoardContainerDelegate {
public:
    virtual ~KVRBoardContainerDelegate() = default;
    // Main thread; the doc packet without the relay header.
    virtual void drawByRemote(std::span<const uint8_t> /*docPacket*/) {}
    virtual void setZoomIndex(int64_t /*index*/) {}
    virtual void changedZoom() {}
    virtual void clearAllData() {}
    virtual void changedContentTool() {}
    virtual void saveContent() {}
    virtual void printContent() {}
    virtual void undoContent() {}
    virtual void redoContent() {}
    // A step of the leave sequence; false when the upload failed.
    virtual bool uploadDocShareFile() { return true; }
};

class KVRDocumentToolbarDelegate {
public:
    virtual ~KVRDocumentToolbarDelegate() = default;
    virtual void changedPermission() {}
};
