/*
 * Builds the side-panel column. Shared files, the seminar video (seminar rooms only), the chat and
 * the document list come from KVRRoomPanels; the participant and shared-document views are made
 * here, and all of them start hidden. setControlPosition asks KVRRoomLayout for one optional frame
 * per panel, using the room kind, the shown-panel flags, whether chat is detached and the column
 * size. It shows the panels that get a frame and hides the rest. Dispatcher events go to the
 * participant view and, when the panel really is a KVRSeminarVideoPanel, to the seminar video.
 */
#include "shell/ui/KVRWindowManagerView.h"

#include <QMenu>

#include "app/KVRConfig.h"
#include "app/KVRStrings.h"
#include "app/KVRUserType.h"
#include "audio/KVRSoundCardDevice.h"
#include "conference/KVRConferenceEventHandler.h"
#include "room/KVRConferenceUserList.h"
#include "room/KVRCurrentConferenceInfo.h"
#include "shell/KVRRoomRole.h"
#include "shell/KVRSeminarVideoPanel.h"
#include "shell/ui/KVRConferenceUserView.h"
#include "shell/ui/KVRRoomPanels.h"
#include "shell/ui/KVRShareDocumentView.h"
#include "tools/ui/KVRExternTextChatController.h"

namespace {
// Looks up a string key and converts the result for Qt.
QString text(const char* key) { return QString::fromStdString(KVRStrings::text(key)); }
}  // namespace

KVRWindowManagerView::KVRWindowManagerView(const KVRRoomObjects& room, const KVRRoomPanels& panels,
                                           std::shared_ptr<KVRSoundCardDevice> soundCard, QWidget* parent)
    : KVRBasicView(parent), room_(room), soundCard_(std::move(soundCard)),
      productType_(room.room.config ? room.room.config->productType() : 0),
      kind_(KVRRoomRole::kindOf(room.room.config.get())),
      flags_(KVRRoomLayout::initialPanelFlags(productType_, kind_)) {
    setBackground(QColor(180, 180, 180));
    using Role = KVRRoomPanels::Role;
    _shareFileView = panels.make(Role::ShareFile, this, room_);
    // Outside a seminar this stays null, and panel() returns null for that index.
    if (kind_ == KVRRoomKind::Seminar) _seminarVideoView = panels.make(Role::SeminarVideo, this, room_);
    _conferenceUserView = new KVRConferenceUserView(room_.room, room_.dispatcher, this);
    // The list is made without a parent because KVRShareDocumentView reparents it into itself.
    _shareDocumentView = new KVRShareDocumentView(room_.room, panels.make(Role::DocumentList, nullptr, room_), this);
    // The menu callback is copied into the lambda. With no document menu registered, the title
    // buttons stay hidden.
    if (const auto& open = panels.documentMenu()) _shareDocumentView->setMenuTarget([this, open] { open(room_); });
    _textChatView = panels.make(Role::TextChat, this, room_);
    // make never returns null, so these names need no checks; only the seminar video may be null.
    _textChatView->setObjectName(QStringLiteral("textChatPanel"));
    _shareFileView->setObjectName(QStringLiteral("shareFilePanel"));
    if (_seminarVideoView) _seminarVideoView->setObjectName(QStringLiteral("seminarVideoPanel"));
    // Every panel stays hidden until the first layout gives it a frame.
    for (int i = 0; i < KVRRoomLayout::kPanelCount; ++i)
        if (QWidget* p = panel(i)) p->hide();
    if (room_.dispatcher)
        registration_ = room_.dispatcher->hold(&KVRConferenceEventHandler::setDelegateWindowManagerView, this);
}

KVRWindowManagerView::~KVRWindowManagerView() {}

QWidget* KVRWindowManagerView::panel(int index) const {
    switch (index) {
        case KVRRoomLayout::ShareFile: return _shareFileView;
        case KVRRoomLayout::SeminarVideo: return _seminarVideoView;
        case KVRRoomLayout::Users: return _conferenceUserView;
        case KVRRoomLayout::ShareDocument: return _shareDocumentView;
        case KVRRoomLayout::Chat: return _textChatView;
        default: return nullptr;
    }
}

void KVRWindowManagerView::setControlPosition() {
    // Other product types get no layout, so their panels stay hidden as built.
    if (productType_ != KVRRoomLayout::kLayoutProductType) return;
    const bool detached = isRunningExternChatView();
    const auto frames = KVRRoomLayout::panelFrames(kind_, flags_.flags(), detached, {width(), height()});
    for (int i = 0; i < KVRRoomLayout::kPanelCount; ++i) {
        QWidget* p = panel(i);
        if (!p) continue;
        // The detached chat belongs to its own window, whatever the column's flags say.
        if (i == KVRRoomLayout::Chat && detached) continue;
        // A panel with no frame, such as one whose flag is off, is hidden.
        if (!frames[i]) {
            p->hide();
            continue;
        }
        const KVRRect& r = *frames[i];
        p->setGeometry(r.x, r.y, r.width, r.height);
        p->show();
    }
    // In a seminar with the document panel shown, every relayout scrolls its list back to the top.
    if (flags_.isShowWindow(KVRRoomLayout::ShareDocument) && kind_ == KVRRoomKind::Seminar)
        _shareDocumentView->resetScroolbar();
}

void KVRWindowManagerView::resizeEvent(QResizeEvent*) { setControlPosition(); }

bool KVRWindowManagerView::startConference() {
    // The audio permission is applied right after the video starts.
    if (KVRSeminarVideoPanel* video = seminarVideo()) {
        video->startConference();
        video->changedAudioPermission();
    }
    _conferenceUserView->startConference();
    return true;
}

void KVRWindowManagerView::stopConference() {
    if (KVRSeminarVideoPanel* video = seminarVideo()) video->stopConference();
    _conferenceUserView->stopConference();
}

// The seminar video follows the owner: a user entering or leaving may be them.
void KVRWindowManagerView::addUser(const std::string&) {
    refreshUserList();
    allocVideoOwner();
}

void KVRWindowManagerView::removeAtUser(const std::string&) {
    refreshUserList();
    allocVideoOwner();
}

// A panel registered by another subsystem may not be a seminar video; then nothing is passed on.
KVRSeminarVideoPanel* KVRWindowManagerView::seminarVideo() const {
    // Gives null for any other widget, including the empty background, so every forwarding method
    // below skips it.
    return dynamic_cast<KVRSeminarVideoPanel*>(_seminarVideoView);
}

void KVRWindowManagerView::allocVideoOwner() {
    if (KVRSeminarVideoPanel* video = seminarVideo()) video->allocVideoOwner();
}

void KVRWindowManagerView::changedAudioPermission() {
    if (KVRSeminarVideoPanel* video = seminarVideo()) video->changedAudioPermission();
}

void KVRWindowManagerView::enlargeVideo() {
    if (KVRSeminarVideoPanel* video = seminarVideo()) video->enlargeVideo();
}

void KVRWindowManagerView::toggleFullVideo() {
    if (KVRSeminarVideoPanel* video = seminarVideo()) video->toggleFullVideo();
}

void KVRWindowManagerView::setDelegateEnlargeVideoView(const std::string& userID, KVREnlargeVideoViewDelegate* view) {
    if (KVRSeminarVideoPanel* video = seminarVideo()) video->setDelegateEnlargeVideoView(userID, view);
}

void KVRWindowManagerView::refreshUserList() { _conferenceUserView->refresh(); }

void KVRWindowManagerView::refreshShareFileList() {
    // The panel comes from whichever subsystem registered it; one that lists a folder answers this.
    if (_shareFileView && _shareFileView->metaObject()->indexOfMethod("refreshShareFileList()") >= 0)
        QMetaObject::invokeMethod(_shareFileView, "refreshShareFileList");
}

void KVRWindowManagerView::showWindow(int panel, bool show) {
    // Relays out only when the flags report a change.
    if (flags_.showWindow(panel, show)) setControlPosition();
}

void KVRWindowManagerView::toggleShowWindow(int panel) {
    if (flags_.toggleShowWindow(panel)) setControlPosition();
}

bool KVRWindowManagerView::isShowWindow(int panel) { return flags_.isShowWindow(panel); }

void KVRWindowManagerView::toggleChatWindow() {
    if (isRunningExternChatView())
        hideExternChatWindow();
    else
        showExternChatWindow();
}

bool KVRWindowManagerView::isRunningExternChatView() const {
    return externTextChatController_ && externTextChatController_->isRunning();
}

void KVRWindowManagerView::showExternChatWindow() {
    // Does nothing without a chat panel or while the chat is already detached.
    if (!_textChatView || isRunningExternChatView()) return;
    if (!externTextChatController_) {
        // Made once and reused; it goes with the column.
        externTextChatController_ = new KVRExternTextChatController(this);
        connect(externTextChatController_, &KVRExternTextChatController::closeRequested, this,
                [this] { hideExternChatWindow(); });
    }
    // While running, setControlPosition skips the chat slot, leaving the widget to the controller.
    externTextChatController_->start(_textChatView);
    setControlPosition();
}

void KVRWindowManagerView::hideExternChatWindow() {
    if (!isRunningExternChatView()) return;
    // The returned view comes back into the column hidden. The relayout then shows it if the flags
    // give the chat a frame.
    QWidget* view = externTextChatController_->stop();
    if (view) {
        view->setParent(this);
        view->hide();
    }
    setControlPosition();
}

QMenu* KVRWindowManagerView::buildSeminarVideoMenu(const std::string& userID) {
    // Stored for the message item, whose action captures only its tag.
    _selectedUserID = userID;
    // The previous menu is deleted from the event loop, and menu_ is a QPointer.
    if (menu_) menu_->deleteLater();
    menu_ = new QMenu(this);
    const auto& config = room_.room.config;
    const auto& state = room_.room.state;
    const auto& users = room_.room.users;
    std::string own;
    // The user's own ID is read from the config's "UID" value, or left empty when that value is
    // absent.
    if (config) own = config->stringValue("UID").value_or(std::string());
    // Only participants may request audio or document-write permission.
    const bool isStudent = users && users->getUserType(own) == static_cast<int64_t>(KVRUserType::Participant);
    auto add = [this](const char* key, int tag, bool enabled) {
        QAction* a = menu_->addAction(text(key));
        a->setEnabled(enabled);
        connect(a, &QAction::triggered, this, [this, tag] { selectedVideoMenu(tag); });
    };
    // Camera settings are enabled only on the user's own tile.
    add("IDS_CAMERA_SET", 0, config && config->isMyID(userID));
    menu_->addSeparator();
    add("IDS_RQST_AUDIO", 1, state && isStudent && !state->isHasAudioPermission(own));
    add("IDS_RQST_DOC_WRITE", 2, state && isStudent && !state->isHasDocPermission(own));
    menu_->addSeparator();
    // Enabled while the sound card suppresses the device settings; choosing it clears that
    // setting.
    add("IDS_AFTER_DEVICE_CHECK", 3, soundCard_ && soundCard_->isNotShowDeviceSetting());
    // The participant list opens this menu for every row: a private message to anyone but oneself and
    // the room's monitors, as from a video tile's menu.
    menu_->addSeparator();
    const bool monitor = users && KVRUserTypes::isMonitor(users->getUserType(userID));
    // For example, a non-empty ID that is neither the user's own nor a monitor's enables the
    // message item; an empty ID disables it.
    add("IDS_MESSAGE_SEND", 4, !userID.empty() && !(config && config->isMyID(userID)) && !monitor);
    return menu_;
}

void KVRWindowManagerView::showQLSeminarVideoMenu(const std::string& userID, KVRPoint point) {
    QMenu* menu = buildSeminarVideoMenu(userID);
    // The point is taken relative to the top-level window and mapped to screen coordinates.
    menu->popup(window()->mapToGlobal(QPoint(int(point.x), int(point.y))));
}

void KVRWindowManagerView::selectedVideoMenu(int tag) {
    auto d = room_.dispatcher;
    switch (tag) {
        // Tags match those that buildSeminarVideoMenu gives to add.
        case 0:
            // The camera settings dialog and the camera restart belong to the seminar video's panel.
            emit cameraSettingRequested();
            // Emits the signal first, then lets the seminar video panel run its own camera
            // settings, when there is one.
            if (KVRSeminarVideoPanel* video = seminarVideo()) video->cameraSetting();
            break;
        case 1:
            if (d) d->requestAudioPermission();
            break;
        case 2:
            if (d) d->requestDocWritePermission();
            break;
        case 3:
            if (soundCard_) soundCard_->setNotShowDeviceSetting(false);
            break;
        case 4:
            if (d) d->sendMessage(_selectedUserID);
            break;
        default: break;
    }
}
