#pragma once
// The local microphone: opens the default input and hands every 20 ms frame to its delegate; frames
// captured while the user may speak also go to the lecture recorder under the local user id.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "audio/KVRAudioSender.h"
#include "audio/KVRSpeakingRight.h"
#include "platform/KVRAudioBackend.h"

class KVRSoundCardDevice;

class KVRAudioCaptureDelegate {
public:
    virtual ~KVRAudioCaptureDelegate() = default;
    virtual void onCapturedData(const uint8_t* data, uint32_t size) = 0;
};

class KVRAudioCapture {
public:
    // The right is pushed by whoever applies the conference state; without one nobody may speak. The
    // device, when given, mutes the microphone.
    KVRAudioCapture(std::shared_ptr<KVRAudioBackend> backend, std::shared_ptr<const KVRSpeakingRight> right,
                    std::shared_ptr<const KVRSoundCardDevice> device = {});
    virtual ~KVRAudioCapture();

    bool start(KVRAudioCaptureDelegate* delegate);
    void stop();
    void capturedPacket(const uint8_t* data, uint32_t size);

    // The pushed speaking right and the microphone not muted; takes no lock.
    bool isHasSendPermission() const;

    void setRecordSink(std::shared_ptr<KVRAudioRecordSink> sink);
    // The user id frames are recorded under.
    void setLocalUserID(std::string userID);
    bool isCapturing() const;

protected:
    std::shared_ptr<KVRAudioBackend> backend() const;

private:
    std::shared_ptr<KVRAudioBackend> backend_;
    const std::shared_ptr<const KVRSpeakingRight> right_;
    const std::shared_ptr<const KVRSoundCardDevice> device_;
    mutable std::mutex mutex_;
    std::unique_ptr<KVRAudioStream> captureBuffer;
    KVRAudioCaptureDelegate* _delegate = nullptr;
    std::shared_ptr<KVRAudioRecordSink> recordSink_;
    std::string localUserID_;
};
