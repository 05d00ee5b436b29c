#pragma once
// The chat as the dispatcher sees it. Main thread only.
#include <cstdint>
#include <span>

struct KVRRelayAddress;

class KVRChatViewDelegate {
public:
    virtual ~KVRChatViewDelegate() = default;
    // A chat datagram, whole, in arrival order; main thread (queued by the dispatcher).
    virtual void onReceivedTextData(std::span<const uint8_t> /*datagram*/, const KVRRelayAddress& /*from*/) {}
    // The room's chat switch or its owner changed: who may write is asked again.
    virtual void changedChatPermission() {}
    // A step of the leave sequence; false when the upload failed.
    virtual bool uploadChatLog() { return true; }
};
