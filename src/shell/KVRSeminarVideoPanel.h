#pragma once
// What the window manager asks of the seminar layout's video panel, whichever subsystem made it. Main
// thread.
#include <string>

class KVREnlargeVideoViewDelegate;

class KVRSeminarVideoPanel {
public:
    virtual ~KVRSeminarVideoPanel() = default;
    virtual void startConference() = 0;
    virtual void stopConference() = 0;
    virtual void allocVideoOwner() = 0;
    virtual void changedAudioPermission() = 0;
    // The camera dialog, then the camera restarted unless it was cancelled.
    virtual void cameraSetting() = 0;
    virtual void toggleFullVideo() = 0;
    virtual void enlargeVideo() = 0;
    virtual void setDelegateEnlargeVideoView(const std::string& userID, KVREnlargeVideoViewDelegate* view) = 0;
};
