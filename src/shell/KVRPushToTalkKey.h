#pragma once
// The push-to-talk key as a held/released state. Key sources repeat a held key (auto-repeat presses, or
// press-release pairs on some X servers); only a change of state is passed on, so a held key gives one
// press and one release, and the room hears one "1" and one "0".
class KVRPushToTalkKey {
public:
    // True when the key was up.
    bool press() {
        if (held_) return false;
        held_ = true;
        return true;
    }
    // True when the key was down.
    bool release() {
        if (!held_) return false;
        held_ = false;
        return true;
    }
    bool isHeld() const { return held_; }

private:
    bool held_ = false;
};
