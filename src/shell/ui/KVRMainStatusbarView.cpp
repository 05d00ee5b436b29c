/*
 * Builds the bottom bar's buttons, one per tag of the room kind, and only in the layout product.
 * Their images, tooltips, frames and visibility come from the KVRStatusbarModel functions, fed
 * with the dispatcher's panel flags and the room state. Clicks return through buttonClick, which
 * maps a tag to a dispatcher call and then calls refreshButtons, the only place images and
 * tooltips are set. The talk status label is filled from KVRPushToTalk and is placed only when the
 * model gives it a frame.
 */
#include "shell/ui/KVRMainStatusbarView.h"

#include <QDesktopServices>
#include <QUrl>

#include "app/KVRConfig.h"
#include "app/KVRStrings.h"
#include "conference/KVRConferenceEventHandler.h"
#include "room/KVRCurrentConferenceInfo.h"
#include "shell/KVRRoomLayout.h"
#include "shell/KVRRoomRole.h"
#include "shell/ui/KVRFonts.h"
#include "shell/ui/KVRImageButton.h"

using namespace KVRStatusbarModel;

KVRMainStatusbarView::KVRMainStatusbarView(const KVRRoomObjects& room, std::shared_ptr<KVRConferenceControl> control,
                                           QWidget* parent)
    : KVRBasicView(parent), room_(room), kind_(KVRRoomRole::kindOf(room.room.config.get())),
      layoutProduct_(room.room.config && room.room.config->productType() == KVRRoomLayout::kLayoutProductType),
      pushToTalk_(std::move(control), room.room) {
    setGradient(QColor(214, 221, 232), QColor(236, 240, 246), 90);
    // Outside the learning-portal product the bar makes no buttons.
    if (layoutProduct_) {
        // Tags run from 0 to buttonCount-1, so arrButtons[i] has tag i; setControlPosition,
        // setControlStatus and buttonClick index by tag on this basis.
        for (int tag = 0; tag < buttonCount(kind_); ++tag) {
            auto* b = new KVRImageButton(tag, this);
            connect(b, &QToolButton::clicked, this, [this, tag] { buttonClick(tag); });
            arrButtons.push_back(b);
        }
    }
    _textFieldTalkStatus = new QLabel(this);
    _textFieldTalkStatus->setFont(KVRFonts::arial(14));
    _textFieldTalkStatus->setAlignment(Qt::AlignCenter);
    _textFieldTalkStatus->setStyleSheet(QStringLiteral("color: #0000ff; background: transparent;"));
    _textFieldTalkStatus->hide();
    // Until this flag is set, setControlPosition returns at once, so a resize during construction
    // lays nothing out.
    _initContols = true;
    refreshButtons();
    // Without a dispatcher nothing registers, and the delegate calls never reach this bar.
    if (room_.dispatcher)
        registration_ = room_.dispatcher->hold(&KVRConferenceEventHandler::setDelegateMainStatusbarView, this);
}

KVRMainStatusbarView::~KVRMainStatusbarView() {}

PanelState KVRMainStatusbarView::panelState() const {
    PanelState s;
    if (const auto& d = room_.dispatcher) {
        s.filesShown = d->isShowWindow(KVRRoomLayout::ShareFile);
        s.usersShown = d->isShowWindow(KVRRoomLayout::Users);
        s.shareShown = d->isShowWindow(KVRRoomLayout::ShareDocument);
        s.chatShown = d->isShowWindow(KVRRoomLayout::Chat);
    }
    s.chatOn = room_.room.state && room_.room.state->isChatOn();
    return s;
}

void KVRMainStatusbarView::refreshButtons() {
    if (arrButtons.empty()) return;
    const PanelState s = panelState();
    const auto names = images(kind_, s);
    const auto tips = tooltips(kind_, s);
    // The model's lists may be shorter than the buttons; a button past a list's end keeps its
    // previous image or tooltip.
    for (size_t i = 0; i < arrButtons.size(); ++i) {
        if (i < names.size()) arrButtons[i]->setImage(QString::fromStdString(names[i]));
        if (i < tips.size()) arrButtons[i]->setToolTipKey(tips[i]);
    }
}

void KVRMainStatusbarView::setControlPosition() {
    if (!_initContols || !layoutProduct_) return;
    const auto& state = room_.room.state;
    const auto frames = buttonFrames(kind_, width());
    // Without room state, both rights are passed as false.
    const auto shown = visibility(kind_, state && state->isClassCtrlPermission(), state && state->isClassMonitor());
    // Stops at the shorter of buttons and frames; shown is read at i as well, so it needs at least
    // that many entries.
    for (size_t i = 0; i < arrButtons.size() && i < frames.size(); ++i) {
        const KVRRect& f = frames[i];
        arrButtons[i]->setGeometry(f.x, f.y, f.width, f.height);
        arrButtons[i]->setVisible(shown[i]);
    }
    // With no frame for this kind and width, the label is hidden.
    if (auto f = talkStatusFrame(kind_, width())) {
        _textFieldTalkStatus->setGeometry(f->x, f->y, f->width, f->height);
        _textFieldTalkStatus->show();
    } else {
        _textFieldTalkStatus->hide();
    }
    refreshButtons();
}

void KVRMainStatusbarView::resizeEvent(QResizeEvent*) { setControlPosition(); }

bool KVRMainStatusbarView::startConference() {
    refreshButtons();
    return true;
}

void KVRMainStatusbarView::changedConferenceMode() {
    setControlStatus();
    setRecordControlStatus();
}

void KVRMainStatusbarView::setControlStatus() {
    // The button that follows the conference mode depends on the layout: ChangeOwner in the
    // seminar bar, ExternVideo otherwise.
    const int tag = kind_ == KVRRoomKind::Seminar ? int(ChangeOwner) : int(ExternVideo);
    if (tag >= int(arrButtons.size()) || !room_.room.state) return;
    // An empty result from externVideoEnabled leaves the button's enabled state unchanged.
    if (auto on = externVideoEnabled(room_.room.state->getConfMode())) arrButtons[size_t(tag)]->setEnabled(*on);
}

void KVRMainStatusbarView::setRecordControlStatus() {
    // Only the seminar bar uses Leave; the size check also covers a bar with no buttons.
    if (kind_ != KVRRoomKind::Seminar || arrButtons.size() <= size_t(Leave)) return;
    arrButtons[Leave]->setEnabled(leaveEnabled(room_.dispatcher && room_.dispatcher->isRecording()));
}

void KVRMainStatusbarView::pushTalkStatusChanged() {
    if (!_textFieldTalkStatus) return;
    // An empty optional keeps the current text.
    if (auto key = pushToTalk_.pushTalkStatusChanged())
        _textFieldTalkStatus->setText(QString::fromStdString(KVRStrings::text(*key)));
}

void KVRMainStatusbarView::buttonClick(int tag) {
    auto d = room_.dispatcher;
    // Each seminar tag maps to one dispatcher action; without a dispatcher the action is skipped,
    // but the images are still refreshed.
    if (kind_ == KVRRoomKind::Seminar) {
        switch (tag) {
            case ChatSwitch: toggleChatPermission(); break;
            case SeminarUsers:
                if (d) d->toggleShowWindow(KVRRoomLayout::Users);
                break;
            case SeminarShare:
                if (d) d->toggleShowWindow(KVRRoomLayout::ShareDocument);
                break;
            case LearnStatus:
                if (d) d->showLLStudyInfo(0);
                break;
            case ChangeOwner:
                if (d) d->showChangeOwnerView();
                break;
            case SwapBoardVideo:
                if (d) d->changeVBPosition();
                break;
            case FullVideo:
                if (d) d->toggleFullVideo();
                break;
            case Help: showHelpPage(); break;
            case Leave:
                if (d) d->appCloseEx();
                // Leave and unknown tags return without refreshing the images.
                return;
            default: return;
        }
    } else {
        // kPanelOf[tag] assumes Files is 0 and that the tags from Files to Chat follow this order;
        // e.g. tag Users maps to KVRRoomLayout::Users.
        static constexpr int kPanelOf[] = {KVRRoomLayout::ShareFile, KVRRoomLayout::Users, KVRRoomLayout::ShareDocument,
                                           KVRRoomLayout::Chat};
        if (tag >= Files && tag <= Chat) {
            if (d) d->toggleShowWindow(kPanelOf[tag]);
        } else if (tag == ExternVideo) {
            if (d) d->toggleExternVideoWindow();
        }
    }
    refreshButtons();
}

void KVRMainStatusbarView::toggleChatPermission() {
    const auto& state = room_.room.state;
    if (!state) return;
    // The switch flips in the room state first, so the dispatcher's notification and the
    // conference info both carry the new value.
    state->toggleChatOnOff();
    if (auto d = room_.dispatcher) {
        d->changedChatPermission();
        refreshButtons();
        d->sendConfInfo();
    }
    refreshButtons();
}

void KVRMainStatusbarView::showHelpPage() {
    const auto& config = room_.room.config;
    const std::string url = config ? config->stringValue("GUL").value_or(std::string()) : std::string();
    const std::string title = KVRStrings::text("IDS_SHOW_GUIDE");
    // An opener set by the composition receives the guide instead of the desktop, with the URL
    // passed on unchecked.
    if (helpPageOpener_) return helpPageOpener_(url, title);
    // Only a web address goes to the desktop: the parameter comes from a launch URL.
    const QUrl guide(QString::fromStdString(url));
    // An empty or malformed GUL value, or any other scheme such as file:, opens nothing.
    if (guide.isValid() && (guide.scheme() == QLatin1String("http") || guide.scheme() == QLatin1String("https")))
        QDesktopServices::openUrl(guide);
}
