/*
 * The shared web panel's toolbar: image buttons laid out from kButtons by tag, plus the address
 * field. Go and Return both emit addressEntered with the field's text; every other button emits
 * buttonClicked with its tag. setControlStatus enables the buttons and the field together from the
 * permission callback, and runs once at construction so the toolbar starts in the right state.
 */
#include "web/ui/KVRWebShareToolbarView.h"

#include "shell/ui/KVRImageButton.h"

namespace {
// One entry per tag, in tag order; the constructor reads kButtons[tag] for every tag below
// TagCount.
struct ButtonSpec {
    const char* image;
    const char* tooltip;
    int x;
};
// By tag; every button is 25 × 28 at y = 1.
constexpr ButtonSpec kButtons[] = {
    {"tool_web_back1", "IDS_BACKWARD", 0},   {"tool_web_front1", "IDS_FORWARD", 25},
    {"tool_web_stop1", "IDS_STOP", 50},      {"tool_web_refresh1", "IDS_REFRESH", 75},
    {"tool_web_goto1", "IDS_WEB_GOTO", 510}, {"tool_web_popup_off1", "IDS_POPUP_ALLOW", 535},
    {"tool_web_share1", "IDS_SAHRE", 560},
};
}  // namespace

KVRWebShareToolbarView::KVRWebShareToolbarView(std::function<bool()> permission, QWidget* parent)
    : KVRBasicView(parent), permission_(std::move(permission)) {
    setObjectName(QStringLiteral("webShareToolbarView"));
    setGradient(QColor(224, 224, 232), Qt::white, 270);
    // The tag passed to each button is also its index in kButtons, so the table order must follow
    // the tag enum.
    for (int tag = 0; tag < TagCount; ++tag) {
        auto* button = new KVRImageButton(tag, this);
        button->setImage(QString::fromLatin1(kButtons[tag].image));
        button->setToolTipKey(kButtons[tag].tooltip);
        button->setGeometry(kButtons[tag].x, 1, 25, 28);
        connect(button, &QToolButton::clicked, this, [this, tag] {
            if (tag == Go)
                emit addressEntered(textFieldURL_->text());
            else
                emit buttonClicked(tag);
        });
        arrButtons_.push_back(button);
    }
    textFieldURL_ = new QLineEdit(this);
    textFieldURL_->setObjectName(QStringLiteral("textFieldURL"));
    // The field sits in the gap between Reload, ending at x 100, and Go, starting at x 510.
    textFieldURL_->setGeometry(106, 4, 400, 22);
    // Addresses are bounded on every path; the field need not hold more.
    textFieldURL_->setMaxLength(8192);
    connect(textFieldURL_, &QLineEdit::returnPressed, this, [this] { emit addressEntered(textFieldURL_->text()); });
    setControlStatus();
}

void KVRWebShareToolbarView::setControlStatus() {
    // With no permission callback, everything stays disabled.
    const bool allowed = permission_ && permission_();
    for (auto* button : arrButtons_) button->setEnabled(allowed);
    // The field is made read-only rather than disabled, so followers can still read and select the
    // address.
    textFieldURL_->setReadOnly(!allowed);
}

void KVRWebShareToolbarView::showURL(const QString& address) { textFieldURL_->setText(address); }
