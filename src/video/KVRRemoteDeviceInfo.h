#pragma once
// A remote user's devices as their device information text describes them, read on the controlling
// side, and the change records the controller sends back. The text comes from the network: every
// list is capped, numbers outside 64 bits read as 0, and records it does not know are skipped.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct KVRRemoteDeviceInfo {
    static constexpr size_t kMaxNames = 64;       // per list
    static constexpr size_t kMaxNameBytes = 256;  // longer names are cut
    static constexpr size_t kMaxSizes = 256;      // per resolution list
    static constexpr size_t kMaxSizeLists = 64;

    int64_t cameraCount = 0, cameraStart = 0, cameraIndex = 0, cameraRes = 0, videoFPS = 0;
    std::vector<std::string> cameraList;
    std::vector<std::vector<int64_t>> cameraResLists;  // the "VR" lists in arrival order, positive values
    int64_t inputCount = 0, outputCount = 0, inputIndex = 0, outputIndex = 0;
    int64_t micVolume = 0, micMute = 0, spkVolume = 0, spkMute = 0;
    std::vector<std::string> audioInputList, audioOutputList;

    static KVRRemoteDeviceInfo parse(std::string_view text);
    // One "/"-separated piece: "KEY:values".
    void parseDeviceInfoItem(std::string_view item);

    // The packed sizes offered for the camera at `position`, zero-width or zero-height ones left out so
    // that list positions and shown entries stay aligned. A single list is the chosen camera's (that is
    // what peers send); several are one per camera in list order.
    std::vector<int64_t> resolutionsFor(int64_t position) const;

    // Integer conversion as peers do it: leading blanks skipped, digits after an optional sign, anything
    // else (or a number beyond 64 bits) gives 0.
    static int64_t toInt(std::string_view text);
    static int packedWidth(int64_t packed) { return static_cast<int>(packed & 0xFFFF); }
    static int packedHeight(int64_t packed) { return static_cast<int>((packed >> 16) & 0xFFFF); }

    // Change records.
    static std::string soundRecord(int64_t micVolume, bool micMute, int64_t spkVolume, bool spkMute);
    static std::string videoRecord(int64_t cameraPosition, int64_t packedSize, int64_t fps);
    static std::string cameraOnOffRecord(bool run);
};
