/*
 * Builds a panel title bar from a style number. A fixed table gives the logo and title text, and a
 * per-style list gives the image buttons; the chat buttons differ between seminar and conference
 * rooms. Buttons are tagged from 0 upwards in creation order and report clicks through one
 * callback that the owner sets later, so clicks before then are dropped. The participants style
 * rewrites its title with a count from the shared user list, and the shared room state keeps a
 * monitor's button states as they are. The layout is recomputed on every resize.
 */
#include "shell/ui/KVRCommonTitleView.h"

#include <QPainter>

#include "app/KVRStrings.h"
#include "room/KVRConferenceUserList.h"
#include "room/KVRCurrentConferenceInfo.h"
#include "shell/KVRConferenceUserRows.h"
#include "shell/ui/KVRFonts.h"
#include "shell/ui/KVRImageButton.h"
#include "shell/ui/KVRImages.h"

namespace {
struct StyleInfo {
    const char* logo;
    const char* title;
};
constexpr StyleInfo kStyles[] = {{"symbol_img_data", "IDS_DATA_SHARE"},
                                 {"symbol_img_user", "IDS_USERS_WND"},
                                 {"symbol_img_docs", "IDS_DOC_SHARE"},
                                 {"symbol_img_chat", "IDS_CHAT_WND"}};

struct ButtonInfo {
    const char* image;
    const char* tooltip;
};
// The order here is the tag order the owner sees; a style with no buttons, such as participants,
// gets an empty list.
std::vector<ButtonInfo> buttonInfos(int style, KVRRoomKind kind) {
    switch (style) {
        case KVRCommonTitleView::ShareFile:
            return {{"tool_data_up", "IDS_TIP_DATA_UP"},
                    {"tool_data_down", "IDS_TIP_DATA_DOWN"},
                    {"tool_data_del", "IDS_TIP_DATA_DEL"}};
        case KVRCommonTitleView::ShareDocument: return {{"tool_menu_1", "IDS_TIP_DOC_MENU"}};
        case KVRCommonTitleView::TextChat:
            if (kind == KVRRoomKind::Seminar)
                return {{"tool_video_pop1", "IDS_TIP_CHAT_DETACH"}, {"color_picker", "IDS_TIP_CHAT_COLOR"}};
            return {{"tool_font1", "IDS_TIP_CHAT_FONT"}, {"color_picker", "IDS_TIP_CHAT_COLOR"}};
        default: return {};
    }
}
}  // namespace

KVRCommonTitleView::KVRCommonTitleView(int style, KVRRoomKind kind, std::shared_ptr<const KVRConferenceUserList> users,
                                       std::shared_ptr<const KVRCurrentConferenceInfo> state, QWidget* parent)
    : KVRBasicView(parent), titleBarStyle_(style >= 0 && style <= 3 ? style : 1), users_(std::move(users)),
      state_(std::move(state)) {
    // At 270 degrees the starting grey lies at the bottom and white at the top.
    setGradient(QColor(224, 224, 232), Qt::white, 270);
    const StyleInfo& info = kStyles[titleBarStyle_];
    logoName_ = QString::fromLatin1(info.logo);
    _title = new QLabel(this);
    _title->setFont(KVRFonts::arial(14));
    _title->setStyleSheet(QStringLiteral("color: #0000ff; background: transparent;"));
    _title->setTextInteractionFlags(Qt::NoTextInteraction);
    _title->setText(QString::fromStdString(KVRStrings::text(info.title)));
    int tag = 0;
    for (const ButtonInfo& b : buttonInfos(titleBarStyle_, kind)) {
        auto* button = new KVRImageButton(tag, this);
        button->setImage(QString::fromLatin1(b.image));
        button->setToolTipKey(b.tooltip);
        // Each button captures its own tag; with no target set, a click does nothing.
        connect(button, &QToolButton::clicked, this, [this, tag] {
            if (target_) target_(tag);
        });
        arrButtons.push_back(button);
        ++tag;
    }
    if (titleBarStyle_ == Users) updateUserCount();
    setControlPosition();
}

void KVRCommonTitleView::updateUserCount() {
    if (titleBarStyle_ != Users) return;
    // Without a user list the count is 0.
    const size_t count = users_ ? KVRConferenceUserRows::titleCount(*users_) : 0;
    QString format = QString::fromStdString(KVRStrings::text("IDS_USERS_WND"));
    const QString n = QString::number(count);
    // The localized format may hold a %d or a %@ placeholder. With neither, the count is appended,
    // so "Users" with 5 users reads "Users (5)".
    if (format.contains(QLatin1String("%d")))
        format.replace(QLatin1String("%d"), n);
    else if (format.contains(QLatin1String("%@")))
        format.replace(QLatin1String("%@"), n);
    else
        format += QStringLiteral(" (%1)").arg(n);
    _title->setText(format);
}

void KVRCommonTitleView::setButtonStatus(int index, bool enable) {
    if (index < 0 || index >= static_cast<int>(arrButtons.size())) return;
    // A monitor's buttons keep their state whatever the caller asks.
    if (state_ && state_->isClassMonitor()) return;
    arrButtons[index]->setEnabled(enable);
}

void KVRCommonTitleView::setControlPosition() {
    const int w = width();
    _title->setGeometry(kTitleX, kTitleY, std::max(0, w - 40), kTitleHeight);
    // Right-aligned, in order.
    int x = w - kButtonSize * static_cast<int>(arrButtons.size());
    for (auto* button : arrButtons) {
        button->setGeometry(x, 0, kButtonSize, kButtonSize);
        x += kButtonSize;
    }
}

void KVRCommonTitleView::resizeEvent(QResizeEvent*) { setControlPosition(); }

void KVRCommonTitleView::paintEvent(QPaintEvent* event) {
    KVRBasicView::paintEvent(event);
    QPainter p(this);
    // The logo is drawn on top of whatever the base view painted, 2 pixels in from the left.
    p.drawPixmap(2, 0, KVRImages::pixmap(logoName_, QSize(kIconSize, kIconSize), devicePixelRatioF()));
}
