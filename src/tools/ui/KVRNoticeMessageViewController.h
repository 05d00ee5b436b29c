#pragma once
// One notice: a small window on top with a text and a close button that closes itself after 10 seconds.
// Main thread.
#include <QLabel>
#include <QPushButton>
#include <QWidget>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "control/KVRControlCommand.h"
#include "platform/KVRRunLoop.h"

class KVRNoticeMessageViewController : public QWidget {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kLifetime{10000};
    static constexpr int kWidth = 300, kHeight = 72;

    // `closed` is told once, when the notice hides (button or timer).
    KVRNoticeMessageViewController(std::shared_ptr<KVRRunLoop> runLoop,
                                   std::function<void(KVRNoticeMessageViewController*)> closed);
    ~KVRNoticeMessageViewController() override;

    // `board`: the document right is the right to write on the board (a seminar room), and its notices
    // say so.
    void normalMessage(KVRNoticeType type, const std::string& userID, const std::string& alias, bool board = false);
    void buttonClick() { hideMessage(); }
    // Hides the notice and stops its timer; a second call does nothing.
    void hideMessage();

    // The text of a notice type for a user's display name; empty for an unknown type.
    static QString noticeText(KVRNoticeType type, const std::string& alias, bool board = false);
    KVRNoticeType messageType() const { return _messageType; }
    QString text() const { return _textFieldMessage->text(); }
    QPushButton* okButton() const { return _buttonOK; }
    bool isTimerRunning() const { return timer_.has_value(); }

private:
    std::shared_ptr<KVRRunLoop> runLoop_;
    std::function<void(KVRNoticeMessageViewController*)> closed_;
    QLabel* _textFieldMessage = nullptr;
    QPushButton* _buttonOK = nullptr;
    KVRNoticeType _messageType{};
    std::optional<KVRRunLoop::TimerId> timer_;
    bool hidden_ = false;
};
