#pragma once
// The real sound system through libpulse (PulseAudio, or PipeWire's pulse server): one threaded main
// loop per back-end; streams are 8000 Hz mono s16le and callbacks run on the main loop's thread.
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/KVRAudioBackend.h"

class KVRPulseAudioBackend : public KVRAudioBackend {
public:
    // What the streams are to the sound server: a voice call's (the client's; a desktop may route them
    // through its echo canceller) or plain ones that no filter touches (measuring instruments).
    enum class Streams { Voice, Plain };

    // Connects to the sound server ($PULSE_SERVER or the user's default); nothing when there is none.
    // `calmBeforeLowering`: how long playback must run without running dry before a queue that grew
    // shrinks again by one period.
    static std::shared_ptr<KVRPulseAudioBackend> create(
        const std::string& applicationName = "Kelvara", Streams streams = Streams::Voice,
        std::chrono::milliseconds calmBeforeLowering = std::chrono::seconds(20));
    ~KVRPulseAudioBackend() override;

    std::vector<KVRAudioDeviceInfo> inputDevices() override;
    std::vector<KVRAudioDeviceInfo> outputDevices() override;
    std::optional<std::string> defaultInputDevice() override;
    std::optional<std::string> defaultOutputDevice() override;
    std::unique_ptr<KVRAudioStream> openInput(InputCallback callback) override;
    std::unique_ptr<KVRAudioStream> openOutput(OutputCallback callback) override;
    std::unique_ptr<KVRAudioStream> openOutput(OutputCallback callback, QueuedCheck queued) override;
    std::optional<double> volume(bool input, const std::string& identifier) override;
    bool setVolume(bool input, const std::string& identifier, double value) override;
    std::unique_ptr<KVRAudioStream> openPlayThrough(const std::string& inputIdentifier,
                                                    const std::string& outputIdentifier) override;

    // The streams' buffering, in bytes of the voice format: 5 ms playback periods, at most 15 ms
    // queued in the server (up to 60 ms on a machine where playback runs dry), 20 ms capture fragments.
    static constexpr uint32_t kPlaybackPeriodBytes = kFrameBytes / 4;
    static constexpr uint32_t kPlaybackTargetBytes = kFrameBytes * 3 / 4;
    static constexpr uint32_t kPlaybackMaxTargetBytes = kFrameBytes * 3;
    static constexpr uint32_t kCaptureFragmentBytes = kFrameBytes;

    // Streams on a named device (empty: the default).
    std::unique_ptr<KVRAudioStream> openInputOn(const std::string& device, InputCallback callback);
    std::unique_ptr<KVRAudioStream> openOutputOn(const std::string& device, OutputCallback callback,
                                                 QueuedCheck queued = {});

    struct Impl;

private:
    KVRPulseAudioBackend() = default;
    std::shared_ptr<Impl> impl_;
};
