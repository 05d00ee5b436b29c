#pragma once
// The participant panel: a title bar (icon, "Participants (n)") above the scrolling user table.
#include <QWidget>
#include <memory>

#include "app/KVRRect.h"
#include "room/KVRRoomState.h"

class KVRCommonTitleView;
class KVRConferenceEventHandler;
class KVRConferenceUserTableView;

class KVRConferenceUserView : public QWidget {
    Q_OBJECT
public:
    KVRConferenceUserView(KVRRoomState room, std::shared_ptr<KVRConferenceEventHandler> dispatcher,
                          QWidget* parent = nullptr);

    void setControlPosition();
    bool startConference();
    void stopConference();
    // The rows and the title's count, after users came or went or rights changed.
    void refresh();

    KVRCommonTitleView* commonTitleView() const { return commonTitleView_; }
    KVRConferenceUserTableView* tableView() const { return tableView_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    KVRCommonTitleView* commonTitleView_ = nullptr;
    KVRConferenceUserTableView* tableView_ = nullptr;
};
