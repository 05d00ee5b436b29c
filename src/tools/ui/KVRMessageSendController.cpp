/*
 * Runs one private message window in two modes. In writing mode the send button sends the editor's
 * text to `_userID`. In reading mode the text is read-only and the same button turns it into a
 * reply. sendMessage and putMessage choose the mode, and btnClick acts on the button pressed. The
 * correspondent's display name is looked up once and reused for every later label.
 */
#include "tools/ui/KVRMessageSendController.h"

#include <QMessageBox>
#include <QTextCursor>

#include "tools/KVRPrivateMessage.h"
#include "tools/ui/KVRToolTexts.h"

KVRMessageSendController::KVRMessageSendController(std::shared_ptr<KVRPrivateMessage> sender, AliasLookup alias,
                                                   QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::WindowStaysOnTopHint), sender_(std::move(sender)),
      aliasLookup_(std::move(alias)) {
    setObjectName(QStringLiteral("MessageSend"));
    setWindowTitle(kvrToolText("IDS_MESSAGE_SEND"));
    textFieldInfo = new QLabel(this);
    textFieldInfo->setTextFormat(Qt::PlainText);  // the correspondent's name is theirs to choose
    textFieldMessage = new QPlainTextEdit(this);
    buttonSend = new QPushButton(kvrToolText("IDS_SUBMIT"), this);
    buttonSend->setObjectName(QStringLiteral("send"));
    buttonClose = new QPushButton(kvrToolText("IDS_CLOSE"), this);
    buttonClose->setObjectName(QStringLiteral("cancel"));
    connect(buttonSend, &QPushButton::clicked, this, [this] { btnClick(QStringLiteral("send")); });
    connect(buttonClose, &QPushButton::clicked, this, [this] { btnClick(QStringLiteral("cancel")); });
    // Plain text, so a message shown here is never read as markup; the box frees itself when it
    // closes.
    failure_ = [this](const QString& text) {
        auto* box = new QMessageBox(QMessageBox::Warning, windowTitle(), text, QMessageBox::Ok, this);
        box->setTextFormat(Qt::PlainText);
        box->button(QMessageBox::Ok)->setText(kvrToolText("IDS_OK"));
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->open();
    };
    resize(420, 260);
}

// The display name is taken once and kept for the window's life, even if the user leaves the list.
void KVRMessageSendController::takeAlias(const std::string& userID) {
    // Once an alias is taken, later calls change nothing, even with another ID.
    if (_alias) return;
    _alias = aliasLookup_ ? aliasLookup_(userID) : std::nullopt;
    // No lookup, no entry or an empty name falls back to the ID: an empty lookup result for "u1"
    // gives "u1".
    if (!_alias || _alias->empty()) _alias = userID;
}

void KVRMessageSendController::showWriteInfo() {
    textFieldInfo->setText(kvrToolFill(
        kvrToolText("IDS_SEND_TO_MSG"),
        {QString::fromStdString(*_alias), QString::number(static_cast<qulonglong>(KVRPrivateMessage::kMaxUnits))}));
}

void KVRMessageSendController::sendMessage(const std::string& userID) {
    isSendMode_ = true;
    takeAlias(userID);
    _userID = userID;
    setWindowTitle(kvrToolText("IDS_MESSAGE_SEND"));
    buttonSend->setText(kvrToolText("IDS_SUBMIT"));
    textFieldMessage->setReadOnly(false);
    showWriteInfo();
}

void KVRMessageSendController::putMessage(const std::string& senderID, const std::string& message) {
    isSendMode_ = false;
    setWindowTitle(kvrToolText("IDS_MESSAGE_RCV"));
    buttonSend->setText(kvrToolText("IDS_MSG_REPLY"));
    // The editor is cleared before the new text and made read-only after it, so the reader cannot
    // change what a reply will quote.
    textFieldMessage->clear();
    takeAlias(senderID);
    textFieldInfo->setText(kvrToolFill(kvrToolText("IDS_RCV_FROM_MSG"), {QString::fromStdString(*_alias)}));
    _userID = senderID;
    textFieldMessage->setPlainText(QString::fromStdString(message));
    textFieldMessage->setReadOnly(true);
}

void KVRMessageSendController::btnClick(const QString& identifier) {
    if (identifier == QLatin1String("cancel")) {
        hide();
        return;
    }
    // Identifiers other than "send" and "cancel" are ignored.
    if (identifier != QLatin1String("send")) return;
    if (isSendMode_) {
        // On success the text is dropped and the window hidden; on failure the text stays for
        // another try.
        if (send()) {
            textFieldInfo->clear();
            textFieldMessage->clear();
            hide();
        } else if (failure_) {
            failure_(kvrToolText("IDS_FAILED_SEND_MESSAGE"));
        }
        return;
    }
    // Reply: the answer is written above the quoted original, the cursor at the very start.
    isSendMode_ = true;
    setWindowTitle(kvrToolText("IDS_MESSAGE_SEND"));
    showWriteInfo();
    buttonSend->setText(kvrToolText("IDS_SUBMIT"));
    textFieldMessage->setReadOnly(false);
    QTextCursor cursor(textFieldMessage->document());
    cursor.movePosition(QTextCursor::Start);
    // The header line goes in first, then a blank line is put above it, giving an empty first
    // line, the header, then the original.
    cursor.insertText(kvrToolFill(kvrToolText("IDS_RCV_ORG_MSG"), {QString::fromStdString(*_alias)}) +
                      QLatin1Char('\n'));
    cursor.movePosition(QTextCursor::Start);
    cursor.insertText(QStringLiteral("\n"));
    cursor.movePosition(QTextCursor::Start);
    textFieldMessage->setTextCursor(cursor);
    textFieldMessage->setFocus();
}

bool KVRMessageSendController::send() {
    // No correspondent or no sender object counts as a failure; otherwise the sender's own result
    // is returned.
    if (_userID.empty() || !sender_) return false;
    return sender_->send(_userID, textFieldMessage->toPlainText().toStdString());
}

void KVRMessageSendController::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Example at 420 by 260: the editor is 182 high, Close sits at x 322 and Send at x 224, both
    // at y 224.
    const int w = width(), h = height(), pad = 8, buttonH = 28, buttonW = 90;
    textFieldInfo->setGeometry(pad, pad, w - 2 * pad, 20);
    textFieldMessage->setGeometry(pad, 34, w - 2 * pad, h - 34 - buttonH - 2 * pad);
    buttonClose->setGeometry(w - pad - buttonW, h - pad - buttonH, buttonW, buttonH);
    buttonSend->setGeometry(w - 2 * (pad + buttonW), h - pad - buttonH, buttonW, buttonH);
}
