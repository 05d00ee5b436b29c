#pragma once
// The room's state objects, made once when the client starts its work and handed to the classes that
// read them. Only data holders belong here: none of them keeps a KVRRoomState, so nothing holds itself.
#include <memory>

class KVRConfig;
class KVRSubroomList;
class KVRConferenceUserList;
class KVRCurrentConferenceInfo;
class KVRConferenceTime;
class KVRConferenceShareFileList;

struct KVRRoomState {
    std::shared_ptr<KVRConfig> config{};  // the launch parameters
    std::shared_ptr<KVRSubroomList> rooms{};
    std::shared_ptr<KVRConferenceUserList> users{};
    std::shared_ptr<KVRCurrentConferenceInfo> state{};  // the published conference state
    std::shared_ptr<KVRConferenceTime> time{};
    std::shared_ptr<KVRConferenceShareFileList> shareFiles{};
};
