/*
 * Builds the room's top bar: one KVRImageButton per KVRToolbarModel tag and a recording-time
 * label, all hidden at first. setControlPosition places and shows them from the model's frames and
 * visibility, but only for the layout product type. setControlStatus enables buttons from the
 * conference mode, the close-up state and the recording state, then lays them out again. Clicks go
 * through buttonClick to the volume pop-ups, recording, the view-mode buttons or the screen-type
 * menu, and a 1-second QTimer advances the clock while recording.
 */
#include "shell/ui/KVRToolbarMain.h"

#include <QMenu>
#include <QWidgetAction>

#include "app/KVRConfig.h"
#include "app/KVRStrings.h"
#include "audio/KVRSoundCardDevice.h"
#include "conference/KVRConferenceEventHandler.h"
#include "room/KVRCurrentConferenceInfo.h"
#include "shell/KVRRoomLayout.h"
#include "shell/KVRRoomRole.h"
#include "shell/ui/KVRFonts.h"
#include "shell/ui/KVRImageButton.h"
#include "shell/ui/KVRImages.h"

using namespace KVRToolbarModel;

KVRToolbarMain::KVRToolbarMain(const KVRRoomObjects& room, std::shared_ptr<KVRSoundCardDevice> soundCard,
                               KVRSteadyClock clock, QWidget* parent)
    : KVRBasicView(parent), room_(room), soundCard_(std::move(soundCard)),
      kind_(KVRRoomRole::kindOf(room.room.config.get())),
      layoutProduct_(room.room.config && room.room.config->productType() == KVRRoomLayout::kLayoutProductType),
      clock_(std::move(clock)) {
    setGradient(QColor(236, 240, 246), QColor(214, 221, 232), 90);
    // This array is indexed by button tag, so its order must match the tags.
    static const char* kImages[kButtonCount] = {
        "client_mic_a1",          "client_spk_a1",          "rec_start",        "rec_stop", "client_tab_content_on1",
        "client_tab_content_on1", "client_tab_content_on1", "tool_conf_type_02"};
    for (int tag = 0; tag < kButtonCount; ++tag) {
        auto* b = new KVRImageButton(tag, this);
        b->setImage(QString::fromLatin1(kImages[tag]));
        b->setTitleKey(titleKey(tag));
        b->setToolTipKey(tooltipKey(tag));
        b->hide();
        // Capturing the tag by value lets one buttonClick switch serve every button.
        connect(b, &QToolButton::clicked, this, [this, tag] { buttonClick(tag); });
        arrButtons[size_t(tag)] = b;
    }
    // The label starts with the clock's idle text and stays hidden until the model's visibility
    // turns the clock on.
    _textFieldRecordTime = new QLabel(QString::fromStdString(clock_.text()), this);
    _textFieldRecordTime->setFont(KVRFonts::arial(12));
    _textFieldRecordTime->setStyleSheet(QStringLiteral("color: #0000ff; background: transparent;"));
    _textFieldRecordTime->hide();
    _timeRecordingTime.setInterval(1000);
    connect(&_timeRecordingTime, &QTimer::timeout, this, &KVRToolbarMain::timerRecordingTime);
    // setControlPosition returns at once until this is set, because it uses every entry of
    // arrButtons.
    _initContols = true;
    // Without a dispatcher nothing registers, so mode, admin and auto-record notices never reach
    // this toolbar.
    if (room_.dispatcher)
        registration_ = room_.dispatcher->hold(&KVRConferenceEventHandler::setDelegateToolbarMain, this);
    setMicSpkButtonImage();
}

KVRToolbarMain::~KVRToolbarMain() {}

void KVRToolbarMain::setControlPosition() {
    // For other product types the buttons and the clock keep the hidden state they were given in
    // the constructor.
    if (!_initContols || !layoutProduct_) return;
    const auto frames = buttonFrames(kind_);
    const auto& state = room_.room.state;
    // A missing config gives user type 0. A missing state counts as having neither record nor
    // class-control permission.
    const int64_t userType = room_.room.config ? room_.room.config->getUserType() : 0;
    const auto vis =
        visibility(kind_, state && state->isHasRecordPermission(), userType, state && state->isClassCtrlPermission());
    for (int tag = 0; tag < kButtonCount; ++tag) {
        auto* b = arrButtons[size_t(tag)];
        const auto& f = frames[size_t(tag)];
        if (f) b->setGeometry(f->x, f->y, f->width, f->height);
        // A button shows only when the model gives it a frame and marks it visible. A button that
        // has a frame but is not marked visible gets its geometry and is hidden.
        b->setVisible(f && vis.buttons[size_t(tag)]);
    }
    const KVRRect c = clockFrame();
    _textFieldRecordTime->setGeometry(c.x, c.y, c.width, c.height);
    _textFieldRecordTime->setVisible(vis.clock);
}

void KVRToolbarMain::resizeEvent(QResizeEvent*) { setControlPosition(); }

bool KVRToolbarMain::startConference() {
    setControlStatus();
    return true;
}

bool KVRToolbarMain::isRecording() const { return room_.dispatcher && room_.dispatcher->isRecording(); }

void KVRToolbarMain::setControlStatus() {
    const auto& state = room_.room.state;
    const int64_t mode = state ? state->getConfMode() : 0;
    // Asks with an empty user ID; without a dispatcher the close-up state is false.
    const bool closeUp = room_.dispatcher && room_.dispatcher->isRunningEnlargeVideo(std::string());
    const auto on = enabling(mode, closeUp, isRecording());
    // Only the first kEnabledButtons tags take their enabled state from the model; the rest keep
    // whatever they had.
    for (int tag = 0; tag < kEnabledButtons; ++tag) arrButtons[size_t(tag)]->setEnabled(on[size_t(tag)]);
    setMicSpkButtonImage();
    // Control permission moves with the owner; the screen type button follows it.
    setControlPosition();
}

void KVRToolbarMain::setMicSpkButtonImage() {
    // Without a sound card both devices count as unmuted, so the active images show.
    const bool micMute = soundCard_ && soundCard_->isMicMute();
    const bool spkMute = soundCard_ && soundCard_->isSpkMute();
    arrButtons[Mic]->setImage(micMute ? QStringLiteral("client_mic_d1") : QStringLiteral("client_mic_a1"));
    arrButtons[Speaker]->setImage(spkMute ? QStringLiteral("client_spk_d1") : QStringLiteral("client_spk_a1"));
}

void KVRToolbarMain::buttonClick(int tag) {
    switch (tag) {
        case Mic:
        // Both share one pop-up, and the tag picks the microphone or the speaker.
        case Speaker: showVolumeMenu(tag); return;
        case RecordStart: startRecord(); return;
        case RecordStop: stopRecord(); return;
        case VideoView:
        case DocShare:
        case WebShare: {
            const auto& state = room_.room.state;
            if (!state || !room_.dispatcher) return;
            // An empty result from the model leaves the conference mode unchanged.
            if (auto mode = modeForViewButton(state->getClassConfMode(), tag))
                room_.dispatcher->setConferenceMode(*mode);
            return;
        }
        case ScreenType: showScreenTypeMenu(); return;
        default: return;
    }
}

void KVRToolbarMain::showScreenTypeMenu() {
    // Each opening builds a fresh menu. The old one is deleted from the event loop rather than at
    // once.
    if (screenTypeMenu_) screenTypeMenu_->deleteLater();
    screenTypeMenu_ = new QMenu(this);
    const auto& state = room_.room.state;
    const int64_t current = state ? state->getClassScreenType() : 0;
    for (int64_t type : kScreenTypes) {
        auto* action = screenTypeMenu_->addAction(KVRImages::icon(QString::fromStdString(screenTypeImage(type))),
                                                  QString::fromStdString(KVRStrings::text(screenTypeTitleKey(type))));
        action->setCheckable(true);
        // Checks the room's current screen type, or type 0 when there is no state.
        action->setChecked(type == current);
        connect(action, &QAction::triggered, this, [this, type] {
            if (room_.dispatcher) room_.dispatcher->setScreenType(type);
        });
    }
    auto* b = arrButtons[ScreenType];
    // Pops up at the button's bottom-left corner.
    screenTypeMenu_->popup(b->mapToGlobal(QPoint(0, b->height())));
}

void KVRToolbarMain::showVolumeMenu(int tag) {
    if (!soundCard_) return;
    if (volumeMenu_) volumeMenu_->deleteLater();
    volumeMenu_ = new QMenu(this);
    // The view is a child of the menu, so it is deleted with that menu.
    auto* view = new KVRVolumeControlView(volumeMenu_, soundCard_);
    view->initEx(this, tag == Mic ? KVRVolumeControlView::Microphone : KVRVolumeControlView::Speaker);
    view->setFixedSize(40, 160);
    auto* action = new QWidgetAction(volumeMenu_);
    action->setDefaultWidget(view);
    volumeMenu_->addAction(action);
    auto* b = arrButtons[size_t(tag)];
    volumeMenu_->popup(b->mapToGlobal(QPoint(0, b->height())));
}

void KVRToolbarMain::startClock() {
    clock_.start();
    _timeRecordingTime.start();
    // Shows the formatted zero at once instead of waiting a second for the first tick.
    _textFieldRecordTime->setText(QString::fromStdString(clock_.format(0)));
}

void KVRToolbarMain::startRecord() {
    auto d = room_.dispatcher;
    // Does nothing without a dispatcher or while a recording already runs.
    if (!d || d->isRecording()) return;
    const auto& state = room_.room.state;
    // On-demand record permission takes precedence over the plain start.
    if (state && state->isHasOnDemandRecordPermission())
        d->startOndemandRecord(false);
    else
        d->startRecord();
    // The recorder answers by recording or not; only a started recording runs the clock.
    if (d->isRecording()) startClock();
    // Runs whether or not recording started, so the enabled buttons match the recorder's answer.
    setControlStatus();
}

void KVRToolbarMain::startedAutoRecord() {
    startClock();
    setControlStatus();
}

void KVRToolbarMain::timerRecordingTime() {
    // The clock returns an optional text; when it is empty, the label keeps its current text.
    if (auto text = clock_.timerRecordingTime()) _textFieldRecordTime->setText(QString::fromStdString(*text));
}

void KVRToolbarMain::stopRecord() {
    // The timer stops first, so no later tick overwrites the stopped text. The local clock stops
    // even when there is no dispatcher.
    _timeRecordingTime.stop();
    clock_.stop();
    _textFieldRecordTime->setText(QString::fromStdString(clock_.text()));
    if (room_.dispatcher) room_.dispatcher->stopRecord();
    setControlStatus();
}
