#pragma once
// Where the room's panels come from: the subsystems that own a panel (video wall, board, chat, ...)
// register a factory for its role, and the room view and the window manager ask here when they make
// their sub-views. A role without a factory gets an empty background in its frame.
#include <QWidget>
#include <array>
#include <functional>
#include <vector>

#include "room/KVRRoomObjects.h"

class KVRRoomPanels {
public:
    enum class Role {
        VideoWall,
        Board,
        WebShare,
        CloseUp,
        EnquetePanel,     // the lecturer's poll panel
        EnqueteAckPanel,  // the participant's poll panel
        ShareFile,        // the shared-file panel of the column
        SeminarVideo,
        DocumentList,  // the list inside the shared-document panel
        TextChat,
        Count
    };
    using Factory = std::function<QWidget*(QWidget* parent, const KVRRoomObjects& room)>;

    void registerPanel(Role role, Factory factory);
    bool hasPanel(Role role) const;
    // The registered panel, or an empty KVRBasicView; never null. The widget is a child of `parent`.
    QWidget* make(Role role, QWidget* parent, const KVRRoomObjects& room) const;

    // What the shared-document panel's menu button opens (the document library); the button shows only
    // once something registers here.
    using DocumentMenu = std::function<void(const KVRRoomObjects& room)>;
    void setDocumentMenu(DocumentMenu open) { documentMenu_ = std::move(open); }
    const DocumentMenu& documentMenu() const { return documentMenu_; }

    // A panel whose logic starts with the conference (timers, a reloaded log) registers its start here;
    // the room view runs them, in registration order, before it starts the dispatcher.
    void addConferenceStart(std::function<void()> start);
    void startConference() const;

private:
    std::array<Factory, static_cast<size_t>(Role::Count)> factories_;
    std::vector<std::function<void()>> starts_;
    DocumentMenu documentMenu_;
};
