/*
 * Builds one notice window and runs its life from text to hiding. The constructor lays out a label
 * and a close button. normalMessage picks the text for a notice type and starts a run-loop timer,
 * and hideMessage ends the notice from either the button or that timer. The timer id kept in
 * timer_ lets a new message, a hide or the destructor cancel the pending callback before it can
 * reach the widget. hidden_ makes hiding, and the closed callback, happen once.
 */
#include "tools/ui/KVRNoticeMessageViewController.h"

#include "tools/ui/KVRToolTexts.h"

KVRNoticeMessageViewController::KVRNoticeMessageViewController(
    std::shared_ptr<KVRRunLoop> runLoop, std::function<void(KVRNoticeMessageViewController*)> closed)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint), runLoop_(std::move(runLoop)),
      closed_(std::move(closed)) {
    setObjectName(QStringLiteral("NoticeMessageView"));
    // With this attribute, showing the notice leaves focus where it was.
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFixedSize(kWidth, kHeight);
    setStyleSheet(QStringLiteral("KVRNoticeMessageViewController { background: #fffbe6; border: 1px solid #999; }"));
    _textFieldMessage = new QLabel(this);
    _textFieldMessage->setTextFormat(Qt::PlainText);  // names come from other participants
    _textFieldMessage->setWordWrap(true);
    // The label fills the window less 8 pixels on each side and a 40-pixel strip at the bottom for
    // the button: 300 by 72 gives a 284 by 32 label at (8, 6).
    _textFieldMessage->setGeometry(8, 6, kWidth - 16, kHeight - 40);
    _buttonOK = new QPushButton(kvrToolText("IDS_CLOSE"), this);
    // Anchored to the lower right corner: x = 300 - 88 = 212 and y = 72 - 32 = 40, so the 80 by 26
    // button ends at (292, 66).
    _buttonOK->setGeometry(kWidth - 88, kHeight - 32, 80, 26);
    connect(_buttonOK, &QPushButton::clicked, this, [this] { buttonClick(); });
}

KVRNoticeMessageViewController::~KVRNoticeMessageViewController() {
    // A pending timer callback captures this, so it is cancelled before the notice goes away.
    if (timer_ && runLoop_) runLoop_->cancelTimer(*timer_);
}

QString KVRNoticeMessageViewController::noticeText(KVRNoticeType type, const std::string& alias, bool board) {
    static const char* const keys[] = {
        "IDS_RQST_CONF_CHAIR_MSG",   "IDS_RQST_DOC_SHARE_MSG",   "IDS_RQST_AUDIO_SHARE_MSG",
        "IDS_CONF_CHAIR_GRANT_MSG",  "IDS_DOC_SHARE_GRANT_MSG",  "IDS_AUDIO_SHARE_GRANT_MSG",
        "IDS_CONF_CHAIR_CANCEL_MSG", "IDS_DOC_SHARE_CANCEL_MSG", "IDS_AUDIO_SHARE_CANCEL_MSG"};
    // The same types, where the document right is the right to write on the board.
    static const char* const boardKeys[] = {"IDS_RQST_DOC_WRITE_MSG", "IDS_DOC_WRITE_GRANT_MSG",
                                            "IDS_DOC_WRITE_CANCEL_MSG"};
    // The table holds three groups of three (request, grant, cancel), so t / 3 picks the group and
    // t % 3 the right within it. For example, t = 4 with board gives boardKeys[1], and without
    // board gives keys[4].
    const int t = code(type);
    // Any index outside 0..8 gives an empty text instead of reading past the table.
    if (t < 0 || t > 8) return {};
    const char* key = board && t % 3 == 1 ? boardKeys[t / 3] : keys[t];
    const QString text = kvrToolText(key);
    // Only the first three keys take the alias as a fill value; the other six are returned as
    // read.
    return t <= 2 ? kvrToolFill(text, {QString::fromStdString(alias)}) : text;
}

void KVRNoticeMessageViewController::normalMessage(KVRNoticeType type, const std::string& /*userID*/,
                                                   const std::string& alias, bool board) {
    _messageType = type;
    _textFieldMessage->setText(noticeText(type, alias, board));
    // Task lists and screen readers name the window by its text.
    setWindowTitle(_textFieldMessage->text());
    // A second message on the same notice restarts the countdown; the old timer is cancelled
    // first, so only one callback is pending.
    if (timer_ && runLoop_) runLoop_->cancelTimer(*timer_);
    if (runLoop_)
        timer_ = runLoop_->startTimer(kLifetime, false, [this] {
            // timer_ is cleared before hiding, so hideMessage does not try to cancel the timer
            // that is firing.
            timer_.reset();
            hideMessage();
        });
}

void KVRNoticeMessageViewController::hideMessage() {
    // A click after the timer already hid the notice, or the reverse, does nothing, so closed_ is
    // told only once.
    if (hidden_) return;
    hidden_ = true;
    if (timer_ && runLoop_) runLoop_->cancelTimer(*timer_);
    timer_.reset();
    hide();
    // closed_ runs last because the manager's handler schedules this notice's deletion.
    if (closed_) closed_(this);
}
