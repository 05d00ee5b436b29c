#pragma once
// A panel the room moves between places: the board's container and the seminar video swap places, and
// the web sharing view can take the board's. The widget implements it; the view that is handed one
// takes that widget in.
class KVRRoomPanelView {
public:
    enum class Kind { BoardContainer, SeminarVideo, WebShare };
    virtual ~KVRRoomPanelView() = default;
    virtual Kind panelKind() const = 0;
};
