/*
 * Builds the participant poll panel around a KVREnqueteAckController it owns. Each controller tag
 * gets one checkable button, placed in the options box, in the yes/no box or on the panel itself,
 * and each click forwards its tag to the controller. The controller answers through a listener
 * that copies its enabled, pressed and title state onto the widgets. That listener is set before
 * the first status request and cleared in the destructor.
 */
#include "tools/ui/KVREnqueteAckView.h"

#include <algorithm>

#include "conference/KVRConferenceEventHandler.h"
#include "tools/ui/KVRToolTexts.h"

KVREnqueteAckView::KVREnqueteAckView(std::shared_ptr<KVRRunLoop> runLoop, KVRRoomState room,
                                     std::shared_ptr<KVRQuilloraLog> portalLog, KVREnqueteCalls calls,
                                     std::shared_ptr<KVRConferenceEventHandler> dispatcher, QWidget* parent)
    : QWidget(parent), dispatcher_(std::move(dispatcher)) {
    using A = KVREnqueteAckController;
    controller_ =
        std::make_unique<A>(std::move(runLoop), std::move(room), std::move(portalLog), std::move(calls), A::Options{});
    _enqueteTitle = new QLabel(kvrToolText("IDS_QUESTIONNAIRE"), this);
    _enqueteTitle->setFont(QFont(QStringLiteral("Arial"), 14));
    _enqueteTitle->setStyleSheet(QStringLiteral("color: blue; background: transparent;"));
    _enqueteTitle->setWordWrap(true);
    _boxSelectType = new QGroupBox(kvrToolText("IDS_POLL_SEL_REG"), this);
    _boxYNType = new QGroupBox(kvrToolText("IDS_POLL_YN_REG"), this);
    // Tags below Yes are the options, labelled from 1: tag 0 shows "1".
    for (int tag = 0; tag < A::kTagCount; ++tag) {
        QWidget* owner = tag < A::Yes   ? static_cast<QWidget*>(_boxSelectType)
                         : tag <= A::No ? static_cast<QWidget*>(_boxYNType)
                                        : static_cast<QWidget*>(this);
        QString text = tag < A::Yes       ? QString::number(tag + 1)
                       : tag == A::Yes    ? kvrToolText("IDS_YES")
                       : tag == A::No     ? kvrToolText("IDS_NO")
                       : tag == A::Result ? kvrToolText("IDS_POLL_RESULT")
                                          : kvrToolText("IDS_SUBMIT");
        auto* b = new QPushButton(text, owner);
        b->setCheckable(true);
        b->setStyleSheet(
            QStringLiteral("QPushButton { border-radius: 6px; border: 1px solid #888; padding: 2px; }"
                           "QPushButton:checked { background: #cde; }"));
        connect(b, &QPushButton::clicked, this, [this, tag] { controller_->buttonClick(tag); });
        arrButtons[static_cast<size_t>(tag)] = b;
    }
    controller_->setControlsListener([this] { setControlStatus(); });
    // Comes after the listener is set, so any notice it sends reaches setControlStatus.
    controller_->setControlStatus();
    // registration_ is the last member, so it is destroyed before dispatcher_ and controller_.
    if (dispatcher_)
        registration_ = dispatcher_->hold(&KVRConferenceEventHandler::setDelegateEnqueteAckView, controller_.get());
}

// Clears the listener first, so the controller, destroyed with the members after this body, cannot
// call back into a view being torn down.
KVREnqueteAckView::~KVREnqueteAckView() { controller_->setControlsListener(nullptr); }

void KVREnqueteAckView::setControlStatus() {
    using A = KVREnqueteAckController;
    const auto& c = controller_->controls();
    for (size_t tag = 0; tag < arrButtons.size(); ++tag) {
        arrButtons[tag]->setEnabled(c.enabled[tag]);
        // Results and submit are actions; they do not stay pressed on screen.
        arrButtons[tag]->setChecked(tag < A::Result && c.on[tag]);
    }
    // Indexed directly by the controller's title value; entry 0 holds no key.
    static const char* const statusKeys[] = {nullptr, "IDS_POLL_STATUS1", "IDS_POLL_STATUS2", "IDS_POLL_STATUS3"};
    const QString base = kvrToolText("IDS_QUESTIONNAIRE");
    // Title 2 shows the questionnaire text, " - ", then the text for "IDS_POLL_STATUS2".
    _enqueteTitle->setText(
        c.title == A::NoStatus ? base : QStringLiteral("%1 - %2").arg(base, kvrToolText(statusKeys[c.title])));
}

// The room gives the panel a strip along the bottom: title and status, the options, yes and no, then
// results above submit.
void KVREnqueteAckView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    using A = KVREnqueteAckController;
    // Example with h = 60: boxH is 48 and buttonH is max(20, 48 - 18 - 6) = 24. The options box is
    // 5 * 52 + 6 = 266 wide at x = 252.
    const int h = height(), pad = 6, titleW = 240, optionW = 46, ynW = 80, actionW = 130, boxTop = 18;
    const int boxH = h - 2 * pad, buttonH = std::max(20, boxH - boxTop - pad);
    _enqueteTitle->setGeometry(pad, pad, titleW, boxH);
    int x = titleW + 2 * pad;
    _boxSelectType->setGeometry(x, pad, 5 * (optionW + pad) + pad, boxH);
    for (int tag = 0; tag < A::Yes; ++tag)
        arrButtons[static_cast<size_t>(tag)]->setGeometry(pad + tag * (optionW + pad), boxTop, optionW, buttonH);
    x += _boxSelectType->width() + pad;
    _boxYNType->setGeometry(x, pad, 2 * (ynW + pad) + pad, boxH);
    arrButtons[A::Yes]->setGeometry(pad, boxTop, ynW, buttonH);
    arrButtons[A::No]->setGeometry(2 * pad + ynW, boxTop, ynW, buttonH);
    // Continuing with h = 60: the yes/no box is 178 wide at x = 524, so results and submit sit at
    // x = 708. Each is max(20, 42 / 2) = 21 high, at y 6 and 33.
    x += _boxYNType->width() + pad;
    const int actionH = std::max(20, (h - 3 * pad) / 2);
    arrButtons[A::Result]->setGeometry(x, pad, actionW, actionH);
    arrButtons[A::Submit]->setGeometry(x, 2 * pad + actionH, actionW, actionH);
}
