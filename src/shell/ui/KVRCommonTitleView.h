#pragma once
// A side panel's title bar: icon, title and a few image buttons, over a gradient that runs from white at
// the top into blue-grey. Styles: 0 shared files, 1 participants, 2 shared documents, 3 chat.
#include <QLabel>
#include <functional>
#include <memory>
#include <vector>

#include "app/KVRRect.h"
#include "shell/ui/KVRBasicView.h"

class KVRConferenceUserList;
class KVRCurrentConferenceInfo;
class KVRImageButton;

class KVRCommonTitleView : public KVRBasicView {
    Q_OBJECT
public:
    enum Style { ShareFile = 0, Users = 1, ShareDocument = 2, TextChat = 3 };
    static constexpr int kHeight = 30;
    static constexpr int kIconSize = 32;
    static constexpr int kTitleX = 35;
    static constexpr int kTitleY = 4;
    static constexpr int kTitleHeight = 20;
    static constexpr int kButtonSize = 32;

    // `users` is counted by the participants' title; `state` says whether the local user is a monitor.
    KVRCommonTitleView(int style, KVRRoomKind kind, std::shared_ptr<const KVRConferenceUserList> users,
                       std::shared_ptr<const KVRCurrentConferenceInfo> state, QWidget* parent = nullptr);

    int titleBarStyle() const { return titleBarStyle_; }
    QString title() const { return _title->text(); }
    QString logoName() const { return logoName_; }
    const std::vector<KVRImageButton*>& buttons() const { return arrButtons; }

    // Participants: the title with the number of users in the room's list, monitors included.
    void updateUserCount();
    // Nothing for an index outside the buttons or for a monitor.
    void setButtonStatus(int index, bool enable);
    // Where the buttons report, with their tag; the panel that owns the bar sets it.
    void setButtonTarget(std::function<void(int tag)> target) { target_ = std::move(target); }
    void setControlPosition();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    const int titleBarStyle_;
    std::shared_ptr<const KVRConferenceUserList> users_;
    std::shared_ptr<const KVRCurrentConferenceInfo> state_;
    QString logoName_;
    QLabel* _title = nullptr;
    std::vector<KVRImageButton*> arrButtons;
    std::function<void(int)> target_;
};
