#pragma once
// The strip across the top of the main window while the connection to the lecture server is restored:
// what is happening, which try, and a Leave button. Non-modal: the room below stays readable and the
// recording goes on.
#include <QFrame>
#include <functional>

#include "conference/KVRReconnectBarView.h"

class QLabel;
class QPushButton;

class KVRReconnectBar : public QFrame, public KVRReconnectBarView {
    Q_OBJECT
public:
    explicit KVRReconnectBar(QWidget* parent = nullptr);

    // What the Leave button does.
    void setLeaveAction(std::function<void()> action) { leave_ = std::move(action); }

    // KVRReconnectBarView.
    void showReconnecting(int attempt) override;
    void showReconnected() override;
    void hideReconnectBar() override;

    QString text() const;
    bool isLeaveOffered() const;

private:
    void setTone(bool trouble);

    QLabel* message_ = nullptr;
    QPushButton* leaveButton_ = nullptr;
    std::function<void()> leave_;
};
