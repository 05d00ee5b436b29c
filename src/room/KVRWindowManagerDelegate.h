#pragma once
// The window manager as the dispatcher sees it: the panels around the room and the seminar video's
// place. Main thread only.
#include <string>

#include "app/KVRPoint.h"

class KVREnlargeVideoViewDelegate;
class KVRRoomPanelView;

class KVRWindowManagerDelegate {
public:
    virtual ~KVRWindowManagerDelegate() = default;
    virtual void allocVideoOwner() {}
    virtual void refreshUserList() {}
    virtual void changedChatPermission() {}
    virtual void changedAudioPermission() {}
    virtual void changedDrawingPermission() {}
    virtual void showQLSeminarVideoMenu(const std::string& /*userID*/, KVRPoint /*point*/) {}
    // Nothing detaches the close-up from the user's video.
    virtual void setDelegateEnlargeVideoView(const std::string& /*userID*/, KVREnlargeVideoViewDelegate* /*view*/) {}
    virtual void enlargeVideo() {}
    virtual void showWindow(int /*panel*/, bool /*show*/) {}
    virtual void toggleShowWindow(int /*panel*/) {}
    virtual bool isShowWindow(int /*panel*/) { return false; }
    virtual void toggleFullVideo() {}
    virtual void toggleChatWindow() {}
    virtual void refreshShareFileList() {}
    // Puts `view` in the seminar video's place.
    virtual void changeToSeminarVideoView(KVRRoomPanelView* /*view*/) {}
    virtual KVRRoomPanelView* getSeminarVideoView() { return nullptr; }
};
