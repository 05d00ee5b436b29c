#include "tools/ui/KVREnqueteAckView.h"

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
    controller_->setControlStatus();
    if (dispatcher_) dispatcher_->setDelegateEnqueteAckView(controller_.get());
}

KVREnqueteAckView::~KVREnqueteAckView() {
    if (dispatcher_) dispatcher_->setDelegateEnqueteAckView(nullptr);
    controller_->setControlsListener(nullptr);
}

void KVREnqueteAckView::setControlStatus() {
    using A = KVREnqueteAckController;
    const auto& c = controller_->controls();
    for (size_t tag = 0; tag < arrButtons.size(); ++tag) {
        arrButtons[tag]->setEnabled(c.enabled[tag]);
        // Results and submit are actions; they do not stay pressed on screen.
        arrButtons[tag]->setChecked(tag < A::Result && c.on[tag]);
    }
    static const char* const statusKeys[] = {nullptr, "IDS_POLL_STATUS1", "IDS_POLL_STATUS2", "IDS_POLL_STATUS3"};
    const QString base = kvrToolText("IDS_QUESTIONNAIRE");
    _enqueteTitle->setText(
        c.title == A::NoStatus ? base : QStringLiteral("%1 - %2").arg(base, kvrToolText(statusKeys[c.title])));
}

void KVREnqueteAckView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    using A = KVREnqueteAckController;
    const int w = width(), pad = 6, rowH = 28;
    _enqueteTitle->setGeometry(pad, pad, w - 2 * pad, 40);
    _boxSelectType->setGeometry(pad, 50, w - 2 * pad, rowH + 28);
    const int optionW = (w - 2 * pad - 6 * pad) / 5;
    for (int tag = 0; tag < A::Yes; ++tag)
        arrButtons[static_cast<size_t>(tag)]->setGeometry(pad + tag * (optionW + pad), 22, optionW, rowH);
    _boxYNType->setGeometry(pad, 50 + rowH + 34, w - 2 * pad, rowH + 28);
    const int ynW = (w - 2 * pad - 3 * pad) / 2;
    arrButtons[A::Yes]->setGeometry(pad, 22, ynW, rowH);
    arrButtons[A::No]->setGeometry(2 * pad + ynW, 22, ynW, rowH);
    const int bottom = 50 + 2 * (rowH + 34) + pad;
    arrButtons[A::Result]->setGeometry(pad, bottom, ynW, rowH);
    arrButtons[A::Submit]->setGeometry(2 * pad + ynW, bottom, ynW, rowH);
}
