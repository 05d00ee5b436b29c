#pragma once
// The room view as the main view's logic starts it: once the room is entered the main view starts it
// (which starts the dispatcher) and lays it out to its frame. A front end without one (the headless
// participant) leaves the main view to start the dispatcher itself.
class KVRRoomView {
public:
    virtual ~KVRRoomView() = default;
    // Starts the room's views and then the dispatcher; false when the dispatcher did not start.
    virtual bool startConference() = 0;
    virtual void stopConference() = 0;
    // Fits the sub-views to the current size; also run after every live resize.
    virtual void viewDidEndLiveResize() = 0;
};
