#pragma once
// The window in which the lecturer or chair looks at one remote user's camera and sound devices and
// changes them: it asks for the user's device information, shows it, and sends each change as a client
// command. While a request is outstanding the controls are disabled; they come back with the next
// information from that user, or after kAckTimeout when none arrives.
#include <QWidget>
#include <QTimer>
#include <chrono>
#include <functional>
#include <string>

#include "control/KVRControlCommand.h"
#include "video/KVRRemoteDeviceInfo.h"

class QCheckBox;
class QComboBox;
class QPushButton;
class QSlider;

class KVRRemoteDrviceInfoController : public QWidget {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kAckTimeout{5000};
    // Sends a client command with its text to a user; false when it could not be sent.
    using Send = std::function<bool(const std::string& userID, KVRClientCommandCode command, const std::string& text)>;

    explicit KVRRemoteDrviceInfoController(Send send, QWidget* parent = nullptr);

    void start(const std::string& userID);
    void putReceivedDeviceInfo(const std::string& senderID, const std::string& data);
    void putReceivedDeviceChangeInfo(const std::string& senderID, const std::string& data) {
        putReceivedDeviceInfo(senderID, data);
    }
    void reset();
    void showDeviceInfo();
    void showSelectedVideoDeviceRes();
    void changeAudioDevice();
    void changeVideoDevice();
    void toogleVideoDevice();
    void setControlStatus();

    const std::string& userID() const { return _userID; }
    bool isWaitingAck() const { return _waitingAck; }
    const KVRRemoteDeviceInfo& info() const { return info_; }
    const std::vector<int64_t>& cameraResList() const { return _cameraResList; }
    QTimer& ackTimer() { return ackTimer_; }

    QComboBox* cameraCombo() const { return comboCamera_; }
    QComboBox* resolutionCombo() const { return comboResolution_; }
    QComboBox* frameCombo() const { return comboFrame_; }
    QComboBox* inputCombo() const { return comboInput_; }
    QComboBox* outputCombo() const { return comboOutput_; }
    QSlider* micSlider() const { return sliderMic_; }
    QSlider* spkSlider() const { return sliderSpk_; }
    QCheckBox* micMuteButton() const { return muteMic_; }
    QCheckBox* spkMuteButton() const { return muteSpk_; }
    QPushButton* soundApplyButton() const { return applySound_; }
    QPushButton* videoApplyButton() const { return applyVideo_; }
    QPushButton* onOffButton() const { return onOff_; }
    QPushButton* closeButton() const { return close_; }

private:
    bool send(KVRClientCommandCode command, const std::string& text);
    void markWaiting();
    void fillResolutions(const std::vector<int64_t>& sizes);

    Send send_;
    std::string _userID;
    bool _waitingAck = false;
    KVRRemoteDeviceInfo info_;
    std::vector<int64_t> _cameraResList;
    QTimer ackTimer_;

    QComboBox* comboInput_ = nullptr;
    QComboBox* comboOutput_ = nullptr;
    QSlider* sliderMic_ = nullptr;
    QSlider* sliderSpk_ = nullptr;
    QCheckBox* muteMic_ = nullptr;
    QCheckBox* muteSpk_ = nullptr;
    QPushButton* applySound_ = nullptr;
    QComboBox* comboCamera_ = nullptr;
    QComboBox* comboResolution_ = nullptr;
    QComboBox* comboFrame_ = nullptr;
    QPushButton* onOff_ = nullptr;
    QPushButton* applyVideo_ = nullptr;
    QPushButton* close_ = nullptr;
};
