/*
 * Draws one toolbar pop-up for either the microphone or the speaker of a sound card device. initEx
 * picks the kind and builds the button and slider once; refresh copies the device's volume and
 * mute state into them. Moving the slider writes the volume back, clicking the button flips the
 * device's mute flag and asks the owning toolbar to redraw its own buttons. Without a device the
 * pop-up shows full volume, unmuted, and changes nothing.
 */
#include "audio/ui/KVRVolumeControlView.h"

#include <QIcon>
#include <QSlider>
#include <QToolButton>

#include <algorithm>
#include <cmath>

#include "audio/KVRSoundCardDevice.h"

// The pop-up's images are compiled into this static library; register them before first use.
static void initAudioImages() { Q_INIT_RESOURCE(audio_images); }

KVRVolumeControlView::KVRVolumeControlView(QWidget* parent, std::shared_ptr<KVRSoundCardDevice> device)
    : QWidget(parent), device_(std::move(device)) {
    // Done in each constructor so the ":/images/..." paths resolve before any button icon is
    // loaded.
    initAudioImages();
}

void KVRVolumeControlView::initEx(KVRVolumeControlToolbar* toolbar, int type) {
    _delegateToolbarMain = toolbar;
    // Any value other than Speaker becomes Microphone, e.g. a type of 5 gives a microphone pop-up.
    _type = type == Speaker ? Speaker : Microphone;
    createControls();
}

void KVRVolumeControlView::createControls() {
    // Controls are built on the first call only; later calls just refresh them from the device.
    if (!_buttonOnOff) {
        _buttonOnOff = new QToolButton(this);
        _buttonOnOff->setAutoRaise(true);  // borderless
        _buttonOnOff->setGeometry(10, 5, 21, 23);
        _buttonOnOff->setIconSize(QSize(21, 23));
        connect(_buttonOnOff, &QToolButton::clicked, this, [this] { buttonClick(); });
        _sliderVolume = new QSlider(Qt::Vertical, this);
        _sliderVolume->setGeometry(10, 30, 20, 120);
        _sliderVolume->setRange(0, kSliderSteps);
        connect(_sliderVolume, &QSlider::valueChanged, this, [this](int v) { sliderChanged(v); });
        setFixedSize(41, 155);
    }
    refresh();
}

void KVRVolumeControlView::refresh() {
    if (!_sliderVolume) return;
    // setValue emits valueChanged; with this flag set, sliderChanged ignores it, so showing the
    // stored volume never writes it back to the device.
    updating_ = true;
    double volume = 1.0;
    if (device_) volume = _type == Microphone ? device_->getMicVolume() : device_->getSpkVolume();
    // Clamped and scaled to 0..100, e.g. 0.456 gives 46 and 1.3 gives 100; with no device the 1.0
    // default gives 100.
    _sliderVolume->setValue(static_cast<int>(std::lround(std::clamp(volume, 0.0, 1.0) * kSliderSteps)));
    updating_ = false;
    updateButtonImage();
}

bool KVRVolumeControlView::isMuted() const {
    // No device counts as unmuted, so the active image is shown.
    if (!device_) return false;
    return _type == Microphone ? device_->isMicMute() : device_->isSpkMute();
}

QString KVRVolumeControlView::imageName() const {
    const bool muted = isMuted();
    if (_type == Microphone) return muted ? QStringLiteral("client_mic_d1") : QStringLiteral("client_mic_a1");
    return muted ? QStringLiteral("client_spk_d1") : QStringLiteral("client_spk_a1");
}

void KVRVolumeControlView::updateButtonImage() {
    if (!_buttonOnOff) return;
    const QString name = imageName();
    // Loads e.g. ":/images/client_mic_d1.svg"; the object name follows the image name.
    _buttonOnOff->setIcon(QIcon(QStringLiteral(":/images/%1.svg").arg(name)));
    _buttonOnOff->setObjectName(name);
}

void KVRVolumeControlView::buttonClick() {
    if (device_) {
        if (_type == Microphone)
            device_->setMicMute(!device_->isMicMute());
        else
            device_->setSpkMute(!device_->isSpkMute());
    }
    updateButtonImage();
    // Runs even without a device, so the toolbar always redraws after a click.
    if (_delegateToolbarMain) _delegateToolbarMain->setMicSpkButtonImage();
}

void KVRVolumeControlView::sliderChanged(int value) {
    if (updating_ || !device_) return;
    // The inverse of refresh's scaling: slider 46 sets a volume of 0.46.
    const double volume = static_cast<double>(value) / kSliderSteps;
    if (_type == Microphone)
        device_->setMicVolume(volume);
    else
        device_->setSpkVolume(volume);
}
