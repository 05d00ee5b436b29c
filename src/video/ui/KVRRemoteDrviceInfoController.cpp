/*
 * Runs one remote user's device window. start() sends AskDeviceInfo and disables the controls
 * through markWaiting, which also starts a single-shot kAckTimeout timer. showDeviceInfo fills the
 * combos, sliders and checkboxes from the parsed answer. Each Apply button builds a record from
 * the controls and sends it as ChangeDevice, and waits again only if the send succeeded. The
 * camera on/off toggle never waits. Answers from anyone but the current user are dropped, and
 * reset() clears the shown state between users.
 */
#include "video/ui/KVRRemoteDrviceInfoController.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QSlider>

#include "app/KVRLog.h"
#include "app/KVRStrings.h"
#include "video/ui/KVRCameraChoiceLists.h"

namespace {
QString tr_(const char* key) { return QString::fromStdString(KVRStrings::text(key)); }

// The 0 to 255 range matches the clamp in showDeviceInfo, and soundRecord receives the slider
// values unchanged.
QSlider* volumeSlider(QWidget* parent) {
    auto* s = new QSlider(Qt::Horizontal, parent);
    s->setRange(0, 255);
    return s;
}
}  // namespace

KVRRemoteDrviceInfoController::KVRRemoteDrviceInfoController(Send send, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::WindowStaysOnTopHint), send_(std::move(send)) {
    setObjectName(QStringLiteral("RemoteDeviceInfo"));
    setWindowTitle(tr_("IDS_RMT_DEVICE_CTRL"));

    auto* sound = new QGroupBox(tr_("IDS_AUDIO"), this);
    comboInput_ = new QComboBox(sound);
    comboOutput_ = new QComboBox(sound);
    sliderMic_ = volumeSlider(sound);
    sliderSpk_ = volumeSlider(sound);
    muteMic_ = new QCheckBox(tr_("IDS_MUTE_ON"), sound);
    muteSpk_ = new QCheckBox(tr_("IDS_MUTE_ON"), sound);
    applySound_ = new QPushButton(tr_("IDS_AUDIO_APPLY"), sound);
    auto* s = new QGridLayout(sound);
    s->addWidget(new QLabel(tr_("IDS_INPUT_DEVICE"), sound), 0, 0);
    s->addWidget(comboInput_, 0, 1, 1, 2);
    s->addWidget(new QLabel(tr_("IDS_OUTPUT_DEVICE"), sound), 1, 0);
    s->addWidget(comboOutput_, 1, 1, 1, 2);
    s->addWidget(new QLabel(tr_("IDS_MIKE"), sound), 2, 0);
    s->addWidget(sliderMic_, 2, 1);
    s->addWidget(muteMic_, 2, 2);
    s->addWidget(new QLabel(tr_("IDS_SPEAKER"), sound), 3, 0);
    s->addWidget(sliderSpk_, 3, 1);
    s->addWidget(muteSpk_, 3, 2);
    s->addWidget(applySound_, 4, 2);

    auto* video = new QGroupBox(tr_("IDS_VIDEO"), this);
    comboCamera_ = new QComboBox(video);
    comboResolution_ = new QComboBox(video);
    comboFrame_ = new QComboBox(video);
    // Item i holds rate i + 1, so index 14 means 15 fps. changeVideoDevice adds 1 to the index,
    // and showDeviceInfo subtracts 1 from the rate.
    for (int f = 1; f <= 30; ++f) comboFrame_->addItem(KVRCameraChoiceLists::frameRateText(f), f);
    onOff_ = new QPushButton(tr_("IDS_VIDEO_OFF"), video);
    applyVideo_ = new QPushButton(tr_("IDS_VIDEO_APPLY"), video);
    auto* v = new QGridLayout(video);
    v->addWidget(new QLabel(tr_("IDS_CAMERA_DEVICE"), video), 0, 0);
    v->addWidget(comboCamera_, 0, 1, 1, 2);
    v->addWidget(new QLabel(tr_("IDS_RESOLUTION"), video), 1, 0);
    v->addWidget(comboResolution_, 1, 1, 1, 2);
    v->addWidget(new QLabel(tr_("IDS_FRAME"), video), 2, 0);
    v->addWidget(comboFrame_, 2, 1, 1, 2);
    v->addWidget(onOff_, 3, 1);
    v->addWidget(applyVideo_, 3, 2);

    close_ = new QPushButton(tr_("IDS_CLOSE"), this);
    auto* grid = new QGridLayout(this);
    grid->addWidget(sound, 0, 0);
    grid->addWidget(video, 1, 0);
    grid->addWidget(close_, 2, 0, Qt::AlignRight);

    connect(applySound_, &QPushButton::clicked, this, [this] { changeAudioDevice(); });
    connect(onOff_, &QPushButton::clicked, this, [this] { toogleVideoDevice(); });
    connect(applyVideo_, &QPushButton::clicked, this, [this] { changeVideoDevice(); });
    connect(close_, &QPushButton::clicked, this, [this] { hide(); });
    // activated fires only on a user's choice, not on the setCurrentIndex calls in showDeviceInfo.
    // Refilling the camera list therefore does not trigger showSelectedVideoDeviceRes.
    connect(comboCamera_, &QComboBox::activated, this, [this](int) { showSelectedVideoDeviceRes(); });
    // A peer that never answers must not leave the controls dead.
    ackTimer_.setSingleShot(true);
    ackTimer_.setInterval(kAckTimeout);
    connect(&ackTimer_, &QTimer::timeout, this, [this] {
        // The timeout re-enables the controls and leaves the last shown information as it was.
        _waitingAck = false;
        setControlStatus();
    });
    // The window starts empty, with its controls enabled.
    reset();
}

void KVRRemoteDrviceInfoController::reset() {
    // reset keeps _userID; start sets it right after calling reset.
    info_ = KVRRemoteDeviceInfo{};
    _cameraResList.clear();
    _waitingAck = false;
    ackTimer_.stop();
    showDeviceInfo();
}

void KVRRemoteDrviceInfoController::start(const std::string& userID) {
    reset();
    _userID = userID;
    // The wait is marked before sending so the controls disable at once. If the send fails, the
    // wait is undone so the controls do not stay dead until the timeout.
    markWaiting();
    if (!send(KVRClientCommandCode::AskDeviceInfo, {})) {
        _waitingAck = false;
        ackTimer_.stop();
    }
    setControlStatus();
}

void KVRRemoteDrviceInfoController::putReceivedDeviceInfo(const std::string& senderID, const std::string& data) {
    if (senderID != _userID) return;  // an answer for a window since reopened for someone else
    _waitingAck = false;
    ackTimer_.stop();
    // Each answer replaces the whole information, including answers to device changes, which
    // arrive through putReceivedDeviceChangeInfo.
    info_ = KVRRemoteDeviceInfo::parse(data);
    showDeviceInfo();
    setControlStatus();
}

void KVRRemoteDrviceInfoController::fillResolutions(const std::vector<int64_t>& sizes) {
    _cameraResList = sizes;
    comboResolution_->clear();
    int selected = -1;
    for (size_t i = 0; i < sizes.size(); ++i) {
        comboResolution_->addItem(QString::asprintf("%d x %d frame", KVRRemoteDeviceInfo::packedWidth(sizes[i]),
                                                    KVRRemoteDeviceInfo::packedHeight(sizes[i])));
        // The first entry equal to the remote's current packed size is selected. For example,
        // sizes {A, B, A} with cameraRes A select index 0. With no match, index 0 is used.
        if (sizes[i] == info_.cameraRes && selected < 0) selected = static_cast<int>(i);
    }
    // An empty list leaves the combo empty with current index -1, which changeVideoDevice rejects.
    if (!sizes.empty()) comboResolution_->setCurrentIndex(std::max(selected, 0));
}

void KVRRemoteDrviceInfoController::showDeviceInfo() {
    comboCamera_->clear();
    for (const auto& name : info_.cameraList) comboCamera_->addItem(QString::fromStdString(name));
    // An index that is negative or out of range leaves the combo where addItem left it: the first
    // entry, if there is one.
    if (info_.cameraIndex >= 0 && info_.cameraIndex < comboCamera_->count())
        comboCamera_->setCurrentIndex(static_cast<int>(info_.cameraIndex));
    // The resolutions follow the remote's own camera index, even one the combo could not select.
    fillResolutions(info_.resolutionsFor(info_.cameraIndex));
    // The rate is clamped to 1..30 and then turned into an index. A rate of 0 shows 1 fps (index
    // 0), and 60 shows 30 fps (index 29).
    comboFrame_->setCurrentIndex(static_cast<int>(std::clamp<int64_t>(info_.videoFPS, 1, 30) - 1));
    comboInput_->clear();
    for (const auto& name : info_.audioInputList) comboInput_->addItem(QString::fromStdString(name));
    if (info_.inputIndex >= 0 && info_.inputIndex < comboInput_->count())
        comboInput_->setCurrentIndex(static_cast<int>(info_.inputIndex));
    comboOutput_->clear();
    for (const auto& name : info_.audioOutputList) comboOutput_->addItem(QString::fromStdString(name));
    if (info_.outputIndex >= 0 && info_.outputIndex < comboOutput_->count())
        comboOutput_->setCurrentIndex(static_cast<int>(info_.outputIndex));
    // Clamped to the sliders' 0 to 255 range.
    sliderMic_->setValue(static_cast<int>(std::clamp<int64_t>(info_.micVolume, 0, 255)));
    sliderSpk_->setValue(static_cast<int>(std::clamp<int64_t>(info_.spkVolume, 0, 255)));
    muteMic_->setChecked(info_.micMute != 0);
    muteSpk_->setChecked(info_.spkMute != 0);
    // Also relabels the on/off button from the new cameraStart value.
    setControlStatus();
}

void KVRRemoteDrviceInfoController::showSelectedVideoDeviceRes() {
    // currentIndex is -1 when no camera is listed.
    const auto sizes = info_.resolutionsFor(comboCamera_->currentIndex());
    // Another camera without a list of its own keeps what is shown.
    if (!sizes.empty()) fillResolutions(sizes);
}

bool KVRRemoteDrviceInfoController::send(KVRClientCommandCode command, const std::string& text) {
    // With no callback, or before start has set a user, nothing is sent and nothing is logged.
    if (!send_ || _userID.empty()) return false;
    const bool ok = send_(_userID, command, text);
    if (!ok) KVRLog("Remote device control: sending to %s failed", _userID.c_str());
    return ok;
}

void KVRRemoteDrviceInfoController::markWaiting() {
    _waitingAck = true;
    ackTimer_.start();
}

void KVRRemoteDrviceInfoController::changeAudioDevice() {
    const std::string record = KVRRemoteDeviceInfo::soundRecord(sliderMic_->value(), muteMic_->isChecked(),
                                                                sliderSpk_->value(), muteSpk_->isChecked());
    if (send(KVRClientCommandCode::ChangeDevice, record)) markWaiting();
    setControlStatus();
}

void KVRRemoteDrviceInfoController::changeVideoDevice() {
    const int res = comboResolution_->currentIndex();
    // Requires a camera selection and a resolution index inside _cameraResList. fillResolutions
    // fills that list and the combo together.
    if (comboCamera_->currentIndex() < 0 || res < 0 || static_cast<size_t>(res) >= _cameraResList.size()) return;
    const std::string record = KVRRemoteDeviceInfo::videoRecord(
        comboCamera_->currentIndex(), _cameraResList[static_cast<size_t>(res)], comboFrame_->currentIndex() + 1);
    if (send(KVRClientCommandCode::ChangeDevice, record)) markWaiting();
    setControlStatus();
}

void KVRRemoteDrviceInfoController::toogleVideoDevice() {
    // A cameraStart of zero means the camera is off, so this press asks to turn it on.
    const bool run = info_.cameraStart == 0;
    // The local state flips only after a successful send and does not wait for an answer.
    // setControlStatus then relabels the button.
    if (send(KVRClientCommandCode::ChangeDevice, KVRRemoteDeviceInfo::cameraOnOffRecord(run)))
        info_.cameraStart = run ? 1 : 0;
    setControlStatus();
}

void KVRRemoteDrviceInfoController::setControlStatus() {
    // All device controls share one enabled state. The close button is not in the list, so the
    // window can be hidden during a wait.
    const bool enabled = !_waitingAck;
    for (QWidget* w :
         std::initializer_list<QWidget*>{comboInput_, comboOutput_, sliderMic_, sliderSpk_, muteMic_, muteSpk_,
                                         applySound_, comboCamera_, comboResolution_, comboFrame_, onOff_, applyVideo_})
        w->setEnabled(enabled);
    // The label names the action the button will take: off while the camera runs, on while it is
    // stopped.
    onOff_->setText(info_.cameraStart ? tr_("IDS_VIDEO_OFF") : tr_("IDS_VIDEO_ON"));
}
