#pragma once
// The private message window, one per correspondent, kept on top: writes a message, shows a received
// one, and turns a received one into a reply with the original quoted below. Closing only hides it.
// Main thread.
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class KVRPrivateMessage;

class KVRMessageSendController : public QWidget {
    Q_OBJECT
public:
    // The correspondent's display name, or nothing when the user list has none.
    using AliasLookup = std::function<std::optional<std::string>(const std::string& userID)>;
    // Shows the failure to send; the default opens a message box on the window.
    using FailureNotice = std::function<void(const QString& text)>;

    KVRMessageSendController(std::shared_ptr<KVRPrivateMessage> sender, AliasLookup alias, QWidget* parent = nullptr);

    void sendMessage(const std::string& userID);
    void putMessage(const std::string& senderID, const std::string& message);
    // "send" or "cancel".
    void btnClick(const QString& identifier);
    bool send();

    bool isSendMode() const { return isSendMode_; }
    const std::string& userID() const { return _userID; }
    QLabel* info() const { return textFieldInfo; }
    QPlainTextEdit* message() const { return textFieldMessage; }
    QPushButton* sendButton() const { return buttonSend; }
    QPushButton* closeButton() const { return buttonClose; }
    void setFailureNotice(FailureNotice notice) { failure_ = std::move(notice); }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void takeAlias(const std::string& userID);
    void showWriteInfo();

    std::shared_ptr<KVRPrivateMessage> sender_;
    AliasLookup aliasLookup_;
    FailureNotice failure_;
    QLabel* textFieldInfo = nullptr;
    QPlainTextEdit* textFieldMessage = nullptr;
    QPushButton* buttonSend = nullptr;
    QPushButton* buttonClose = nullptr;
    std::string _userID;
    std::optional<std::string> _alias;
    bool isSendMode_ = true;
};
