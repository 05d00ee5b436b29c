#pragma once
// The lecturer's poll panel: title, question editor and the six buttons of KVREnqueteController, which
// it owns and registers with the dispatcher while it lives. Main thread.
#include <QLabel>
#include <QPushButton>
#include <QTextEdit>
#include <array>
#include <memory>

#include "room/KVRDelegateRegistration.h"
#include "room/KVRRoomState.h"
#include "tools/KVREnqueteController.h"

class KVRConferenceEventHandler;
class KVRQuilloraLog;

class KVREnqueteView : public QWidget {
    Q_OBJECT
public:
    // A missing `calls.alert` opens a message box on this panel.
    KVREnqueteView(KVRRoomState room, std::shared_ptr<KVRQuilloraLog> portalLog, KVREnqueteCalls calls,
                   std::shared_ptr<KVRConferenceEventHandler> dispatcher, QWidget* parent = nullptr);
    ~KVREnqueteView() override;

    KVREnqueteController& controller() { return *controller_; }
    QPushButton* button(int tag) const { return arrButtons[static_cast<size_t>(tag)]; }
    QTextEdit* comment() const { return _enqueteComment; }
    QLabel* title() const { return _enqueteTitle; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void setControls();
    void setButtonTextColor(QPushButton* button, const QColor& color);

    std::unique_ptr<KVREnqueteController> controller_;
    std::shared_ptr<KVRConferenceEventHandler> dispatcher_;
    std::array<QPushButton*, KVREnqueteController::kTagCount> arrButtons{};
    QLabel* _enqueteTitle = nullptr;
    QTextEdit* _enqueteComment = nullptr;
    KVRDelegateRegistration registration_;
};
