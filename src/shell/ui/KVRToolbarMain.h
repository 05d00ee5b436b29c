#pragma once
// The room's top bar: microphone and speaker (each with its volume pop-up), recording start and stop
// with the recording clock, and the three buttons that put the video wall, the board or the web page in
// the main area. Which buttons show and which are enabled is the core's rule (KVRToolbarModel).
#include <QLabel>
#include <QTimer>
#include <array>
#include <memory>

#include "audio/ui/KVRVolumeControlView.h"
#include "room/KVRDelegateRegistration.h"
#include "room/KVRRoomObjects.h"
#include "room/KVRShellDelegates.h"
#include "shell/KVRRecordingClock.h"
#include "shell/KVRToolbarModel.h"
#include "shell/ui/KVRBasicView.h"

class KVRImageButton;
class KVRSoundCardDevice;
class QMenu;

class KVRToolbarMain : public KVRBasicView, public KVRToolbarMainDelegate, public KVRVolumeControlToolbar {
    Q_OBJECT
public:
    // Registers with the room's dispatcher; lets go of it when destroyed.
    KVRToolbarMain(const KVRRoomObjects& room, std::shared_ptr<KVRSoundCardDevice> soundCard,
                   KVRSteadyClock clock = kvrSteadyClock(), QWidget* parent = nullptr);
    ~KVRToolbarMain() override;

    void setControlPosition();
    bool startConference();
    void stopConference() {}
    void buttonClick(int tag);

    // KVRToolbarMainDelegate.
    void changedConferenceMode() override { setControlStatus(); }
    void setControlStatus() override;
    void changedAdmin() override { setControlStatus(); }
    void startedAutoRecord() override;
    // KVRVolumeControlToolbar.
    void setMicSpkButtonImage() override;

    void startRecord();
    void stopRecord();
    // A tick of the 1-second clock timer.
    void timerRecordingTime();

    KVRImageButton* button(int tag) const { return arrButtons[size_t(tag)]; }
    QLabel* recordTimeField() const { return _textFieldRecordTime; }
    bool isClockRunning() const { return _timeRecordingTime.isActive(); }
    // The volume pop-up as last opened (tests).
    QMenu* volumeMenu() const { return volumeMenu_; }
    void showVolumeMenu(int tag);
    // The nine screen types; choosing one asks the dispatcher to publish it.
    QMenu* screenTypeMenu() const { return screenTypeMenu_; }
    void showScreenTypeMenu();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void startClock();
    bool isRecording() const;

    KVRRoomObjects room_;
    std::shared_ptr<KVRSoundCardDevice> soundCard_;
    const KVRRoomKind kind_;
    const bool layoutProduct_;
    bool _initContols = false;
    std::array<KVRImageButton*, KVRToolbarModel::kButtonCount> arrButtons{};
    QLabel* _textFieldRecordTime = nullptr;
    QTimer _timeRecordingTime;
    KVRRecordingClock clock_;
    QMenu* volumeMenu_ = nullptr;
    QMenu* screenTypeMenu_ = nullptr;
    KVRDelegateRegistration registration_;
};
