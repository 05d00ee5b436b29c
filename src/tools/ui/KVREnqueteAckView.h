#pragma once
// The participant's poll panel: title with the poll's status, the five options, yes and no, results
// and submit, as KVREnqueteAckController says; it owns the controller and registers it with the
// dispatcher while it lives. Main thread.
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <array>
#include <memory>

#include "platform/KVRRunLoop.h"
#include "room/KVRDelegateRegistration.h"
#include "room/KVRRoomState.h"
#include "tools/KVREnqueteAckController.h"

class KVRConferenceEventHandler;
class KVRQuilloraLog;

class KVREnqueteAckView : public QWidget {
    Q_OBJECT
public:
    KVREnqueteAckView(std::shared_ptr<KVRRunLoop> runLoop, KVRRoomState room, std::shared_ptr<KVRQuilloraLog> portalLog,
                      KVREnqueteCalls calls, std::shared_ptr<KVRConferenceEventHandler> dispatcher,
                      QWidget* parent = nullptr);
    ~KVREnqueteAckView() override;

    KVREnqueteAckController& controller() { return *controller_; }
    QPushButton* button(int tag) const { return arrButtons[static_cast<size_t>(tag)]; }
    QLabel* title() const { return _enqueteTitle; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void setControlStatus();

    std::unique_ptr<KVREnqueteAckController> controller_;
    std::shared_ptr<KVRConferenceEventHandler> dispatcher_;
    std::array<QPushButton*, KVREnqueteAckController::kTagCount> arrButtons{};
    QLabel* _enqueteTitle = nullptr;
    QGroupBox* _boxSelectType = nullptr;
    QGroupBox* _boxYNType = nullptr;
    KVRDelegateRegistration registration_;
};
