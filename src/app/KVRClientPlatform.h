#pragma once
// What exists before any room: the platform's objects (run loop, alerts, sound card, camera, hot keys,
// document converter, progress views) and the launch parameters. The program's start makes it; the
// composition hands it on.
#include <functional>
#include <memory>
#include <string>

#include "app/KVRRect.h"

class KVRAlerts;
class KVRAudioRecoder;
class KVRCameraBackend;
class KVRCameraDevice;
class KVRCameraInterface;
class KVRConfig;
class KVRContentUploaderProgress;
class KVRDocumentConverting;
class KVRHotKeys;
class KVRRunLoop;
class KVRSoundCardDevice;

struct KVRClientPlatform {
    std::shared_ptr<KVRRunLoop> runLoop{};  // the main thread's
    std::shared_ptr<KVRAlerts> alerts{};
    std::shared_ptr<KVRConfig> config{};  // filled in by the launch request
    std::shared_ptr<KVRSoundCardDevice> soundCard{};
    std::shared_ptr<KVRCameraBackend> cameraBackend{};
    std::shared_ptr<KVRCameraDevice> camera{};
    std::shared_ptr<KVRCameraInterface> cameraInterface{};
    std::shared_ptr<KVRHotKeys> hotKeys{};  // the push-to-talk keys; none without a desktop
    KVRSize screenSize{};  // the first screen in points; 0 × 0 without one (told to remote controllers)
    // Every voice captured or played goes to it while a lecture is recorded; made when not given.
    std::shared_ptr<KVRAudioRecoder> audioRecorder{};
    // Turns documents into board pages; without one (no QtGui) only copies upload.
    std::shared_ptr<KVRDocumentConverting> documentConverter{};
    // Each tenth of a board upload's file sent (the file, 10 to 100), on the main thread; may be empty.
    std::function<void(const std::string& file, int percent)> transferProgress{};
    // Where stored files are served over HTTP: empty for the lecture server's own address; a development
    // run on a free port names its own base (KELVARA_HTTP_BASE, read once when the devices are registered).
    std::string httpBase{};
    // The board uploader's window (pages converted, then bytes sent); none without a desktop.
    std::shared_ptr<KVRContentUploaderProgress> uploadProgressView{};
};
