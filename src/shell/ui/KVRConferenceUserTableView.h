#pragma once
// The participant table: no header, rows 20 high, one column 200 wide, white. A click on a student's
// icon in the seminar layout toggles that right; a right click (or Shift+F10, the Menu key) opens the
// row's user menu; M and D toggle the selected student's speaking and drawing rights from the keyboard.
#include <QTableView>
#include <memory>

#include "room/KVRRoomState.h"

class KVRConferenceEventHandler;
class KVRConferenceUserTableModel;
class KVRConferenceUserTableCellView;

class KVRConferenceUserTableView : public QTableView {
    Q_OBJECT
public:
    // The dispatcher takes the toggles and the menu; without one only the signals tell.
    KVRConferenceUserTableView(KVRRoomState room, std::shared_ptr<KVRConferenceEventHandler> dispatcher,
                               QWidget* parent = nullptr);

    void refresh();
    bool startConference();
    void stopConference() {}
    KVRConferenceUserTableModel* userModel() const { return model_; }

signals:
    // 0 speak, 1 draw: the icon's tag.
    void permissionToggleRequested(const QString& userID, int icon);
    void userMenuRequested(const QString& userID, const QPoint& windowPos);

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void iconClick(int row, int icon);
    void openUserMenu(int row, const QPoint& viewportPos);

    KVRRoomState room_;
    std::shared_ptr<KVRConferenceEventHandler> dispatcher_;
    KVRConferenceUserTableModel* model_ = nullptr;
    KVRConferenceUserTableCellView* cell_ = nullptr;
};
