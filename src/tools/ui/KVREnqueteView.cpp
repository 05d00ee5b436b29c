/*
 * Builds the lecturer poll panel around a KVREnqueteController it owns: a title, a plain-text
 * question editor whose every edit goes to the controller, and one button per tag. The controller
 * drives the panel through a listener. It copies the enabled and pressed state, the result
 * switch's ON/OFF label and the editor's read-only state. The listener is set before initWork and
 * cleared in the destructor.
 */
#include "tools/ui/KVREnqueteView.h"

#include <algorithm>

#include <QMessageBox>
#include <QPointer>
#include <QScrollBar>

#include "conference/KVRConferenceEventHandler.h"
#include "platform/KVRThreadCheck.h"
#include "tools/ui/KVRToolTexts.h"

namespace {
// Labels in tag order; the loop below reads this table by tag, so it must hold one key per tag.
const char* const kButtonKeys[] = {"IDS_POLL_SEL_REG",  "IDS_POLL_YN_REG", "IDS_POLL_FINISH",
                                   "IDS_AGGREGATE_OFF", "IDS_POLL_RESULT", "IDS_REGISTER"};
}  // namespace

KVREnqueteView::KVREnqueteView(KVRRoomState room, std::shared_ptr<KVRQuilloraLog> portalLog, KVREnqueteCalls calls,
                               std::shared_ptr<KVRConferenceEventHandler> dispatcher, QWidget* parent)
    : QWidget(parent), dispatcher_(std::move(dispatcher)) {
    if (!calls.alert) {
        // The box is parented to the panel, so the alert first checks through a QPointer that the
        // panel still exists; once it is gone an alert shows nothing.
        QPointer<KVREnqueteView> self(this);
        calls.alert = [self](const std::string& text) {
            if (!self) return;
            auto* box = new QMessageBox(QMessageBox::Warning, kvrToolText("IDS_QUESTIONNAIRE"),
                                        QString::fromStdString(text), QMessageBox::Ok, self);
            box->button(QMessageBox::Ok)->setText(kvrToolText("IDS_OK"));
            box->setAttribute(Qt::WA_DeleteOnClose);
            // open() shows the box without blocking, and WA_DeleteOnClose frees it once it is
            // dismissed.
            box->open();
        };
    }
    controller_ = std::make_unique<KVREnqueteController>(std::move(room), std::move(portalLog), std::move(calls));

    _enqueteTitle = new QLabel(kvrToolText("IDS_QUESTIONNAIRE"), this);
    _enqueteTitle->setFont(QFont(QStringLiteral("Arial"), 14));
    _enqueteTitle->setStyleSheet(QStringLiteral("color: blue; background: transparent;"));
    _enqueteComment = new QTextEdit(this);
    _enqueteComment->setAcceptRichText(false);
    _enqueteComment->setFont(QFont(QStringLiteral("Arial"), 12));
    _enqueteComment->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    _enqueteComment->setObjectName(QStringLiteral("enqueteComment"));
    connect(_enqueteComment, &QTextEdit::textChanged, this,
            [this] { controller_->setQuestion(_enqueteComment->toPlainText().toStdString()); });
    for (int tag = 0; tag < KVREnqueteController::kTagCount; ++tag) {
        auto* b = new QPushButton(kvrToolText(kButtonKeys[tag]), this);
        b->setToolTip(b->text());
        // Only the two type buttons and the result switch toggle; setControls sets the pressed
        // state of these alone.
        b->setCheckable(tag == KVREnqueteController::SelType || tag == KVREnqueteController::YNType ||
                        tag == KVREnqueteController::ResultSwitch);
        connect(b, &QPushButton::clicked, this, [this, tag] { controller_->buttonClick(tag); });
        arrButtons[static_cast<size_t>(tag)] = b;
    }
    controller_->setControlsListener([this] { setControls(); });
    // Runs after the listener is set, so state it reports reaches setControls.
    controller_->initWork();
    if (dispatcher_)
        registration_ = dispatcher_->hold(&KVRConferenceEventHandler::setDelegateEnqueteView, controller_.get());
}

KVREnqueteView::~KVREnqueteView() { controller_->setControlsListener(nullptr); }

void KVREnqueteView::setButtonTextColor(QPushButton* button, const QColor& color) {
    button->setFont(QFont(QStringLiteral("Lucida Grande"), 14));
    button->setStyleSheet(QStringLiteral("color: %1; text-align: center;").arg(color.name()));
}

void KVREnqueteView::setControls() {
    const auto& c = controller_->controls();
    for (size_t tag = 0; tag < arrButtons.size(); ++tag) {
        arrButtons[tag]->setEnabled(c.enabled[tag]);
        if (arrButtons[tag]->isCheckable()) arrButtons[tag]->setChecked(c.on[tag]);
    }
    QPushButton* sw = arrButtons[KVREnqueteController::ResultSwitch];
    // The label is the result text with "ON" or "OFF" appended, following resultsShown.
    sw->setText(kvrToolText("IDS_POLL_RESULT") + (c.resultsShown ? QStringLiteral("ON") : QStringLiteral("OFF")));
    setButtonTextColor(sw, Qt::blue);
    // The question cannot be edited while the controller is registering.
    _enqueteComment->setReadOnly(controller_->isRegistering());
}

// The room gives the panel a strip along the bottom: title, question, then the buttons in three
// columns of two.
void KVREnqueteView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    const int w = width(), h = height(), pad = 6, titleW = 110, buttonW = 150;
    // Example with w = 800 and h = 60: buttonH is max(20, 42 / 2) = 21, and the buttons start at
    // 800 - 3 * 156 = 332.
    const int buttonH = std::max(20, (h - 3 * pad) / 2);
    const int buttonsLeft = w - 3 * (buttonW + pad);
    _enqueteTitle->setGeometry(pad, pad, titleW, h - 2 * pad);
    // The editor fills the gap between title and buttons, here 332 - 110 - 18 = 204 wide at x =
    // 122, and it is never narrower than 60.
    _enqueteComment->setGeometry(titleW + 2 * pad, pad, std::max(60, buttonsLeft - titleW - 3 * pad), h - 2 * pad);
    for (int tag = 0; tag < KVREnqueteController::kTagCount; ++tag) {
        // Tags fill the columns top to bottom: tags 0 and 1 share the first column, and tag 2 tops
        // the second at x = 488.
        const int col = tag / 2, row = tag % 2;
        arrButtons[static_cast<size_t>(tag)]->setGeometry(buttonsLeft + col * (buttonW + pad),
                                                          pad + row * (buttonH + pad), buttonW, buttonH);
    }
}
