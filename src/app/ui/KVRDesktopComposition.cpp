#include "app/ui/KVRDesktopComposition.h"

#include <QGuiApplication>
#include <QScreen>

#include "audio/KVRSoundCardDevice.h"
#include "conference/KVRMainView.h"
#include "conference/ui/KVRMainWindow.h"
#include "platform/pulse/KVRPulseAudioBackend.h"
#include "platform/qt/KVRQtAlerts.h"
#include "platform/qt/KVRQtCameraBackend.h"
#include "platform/qt/KVRQtHotKeys.h"
#include "platform/qt/KVRQtRunLoop.h"
#include "shell/ui/KVRFonts.h"
#include "video/KVRCameraDevice.h"
#include "video/KVRCameraInterface.h"

KVRClientDevices KVRDesktopComposition::makeDevices() {
    KVRClientDevices d;
    d.runLoop = std::make_shared<KVRQtRunLoop>();
    d.alerts = std::make_shared<KVRQtAlerts>();
    // The camera and the sound devices exist before the device check; the room's local tile starts the
    // camera. Without a camera or a sound server their lists stay empty.
    auto cameraBackend = std::make_shared<KVRQtCameraBackend>();
    d.cameraBackend = cameraBackend;
    d.camera = std::make_shared<KVRCameraDevice>(cameraBackend->devices());
    d.cameraInterface = std::make_shared<KVRCameraInterface>(cameraBackend, d.camera);
    d.soundCard = std::make_shared<KVRSoundCardDevice>(KVRPulseAudioBackend::create());
    d.hotKeys = std::make_shared<KVRQtHotKeys>();
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        d.screenSize = {screen->size().width(), screen->size().height()};
    return d;
}

KVRDesktopComposition::KVRDesktopComposition()
    : client_(std::make_unique<KVRClientComposition>(makeDevices())),
      window_(std::make_unique<KVRMainWindow>(client_->devices())) {
    client_->mainView().setDelegate(window_.get());
    window_->setMainView(&client_->mainView());
    window_->setRoomPanels(&roomPanels_);
    KVRFonts::installSubstitutions();
}

KVRDesktopComposition::~KVRDesktopComposition() {
    window_->setMainView(nullptr);
    client_->mainView().setDelegate(nullptr);
    // The room's views share the room's objects; they go while the client still holds them in order.
    window_->releaseRoomView();
    client_.reset();
    window_.reset();
}

void KVRDesktopComposition::show() {
    window_->show();
    client_->mainView().viewDidLoad();
}
