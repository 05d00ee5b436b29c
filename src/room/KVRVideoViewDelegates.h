#pragma once
// The video views as the dispatcher sees them: the wall, the close-up and the separate video window's
// mirrors. Views are set and called on the main thread only; pictures reach them through the tiles'
// core queues, never from the relay thread.
#include <cstdint>
#include <string>

#include "app/KVRPoint.h"

struct KVRVideoImage;

// A small tile of the separate video window, attached to a user's tile: from then on it shows that
// tile's pictures and voice level. Main thread; a picture shares the tile's buffer, so a mirror that
// keeps it copies it.
class KVRExternVideoWindowDelegate {
public:
    virtual ~KVRExternVideoWindowDelegate() = default;
    virtual void showImage(const KVRVideoImage& /*picture*/) {}
    // 0 to 10.
    virtual void audioLevel(int /*level*/) {}
};

// The close-up view, attached to the tile of the user it shows. Main thread, as above.
class KVREnlargeVideoViewDelegate {
public:
    virtual ~KVREnlargeVideoViewDelegate() = default;
    virtual void showImage(const KVRVideoImage& /*picture*/) {}
};

class KVRVideoWallDelegate {
public:
    virtual ~KVRVideoWallDelegate() = default;
    // Attach a mirror to the live tile of `userID`; nothing detaches it.
    virtual void setDelegateExrenVideoWindow(const std::string& /*userID*/, KVRExternVideoWindowDelegate* /*mirror*/) {}
    virtual void setDelegateEnlargeVideoView(const std::string& /*userID*/, KVREnlargeVideoViewDelegate* /*view*/) {}
    virtual void showUserMenu(const std::string& /*userID*/, KVRPoint /*point*/) {}
    virtual void showUserMenuFromExVideo(const std::string& /*userID*/, KVRPoint /*point*/) {}
    virtual void toggleExternVideoWindow() {}
    virtual void showExrenVideoWindow(bool /*show*/) {}
    virtual void restartLocalCamera() {}
    virtual void showLLStudyInfo(int64_t /*pageKind*/) {}
    virtual void changedAdmin() {}
    virtual void receivedDeviceInfo(const std::string& /*senderID*/, const std::string& /*data*/) {}
    virtual void receivedDeviceChangeInfo(const std::string& /*senderID*/, const std::string& /*data*/) {}
};
