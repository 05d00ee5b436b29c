/*
 * Keeps one factory per panel role and a list of conference-start callbacks. make builds a role's
 * widget through its factory, or an empty KVRBasicView when no factory is registered or the
 * factory returns null. startConference runs the callbacks in the order they were added.
 */
#include "shell/ui/KVRRoomPanels.h"

#include "shell/ui/KVRBasicView.h"

void KVRRoomPanels::registerPanel(Role role, Factory factory) {
    // Count only sizes the array and is not a role, so registering it is ignored.
    if (role == Role::Count) return;
    factories_[static_cast<size_t>(role)] = std::move(factory);
}

bool KVRRoomPanels::hasPanel(Role role) const {
    return role != Role::Count && static_cast<bool>(factories_[static_cast<size_t>(role)]);
}

QWidget* KVRRoomPanels::make(Role role, QWidget* parent, const KVRRoomObjects& room) const {
    if (hasPanel(role)) {
        if (QWidget* view = factories_[static_cast<size_t>(role)](parent, room)) {
            view->setParent(parent);
            return view;
        }
    }
    // Its frame stays visible as an empty background until the panel's subsystem registers.
    auto* empty = new KVRBasicView(parent);
    empty->setObjectName(QStringLiteral("emptyPanel"));
    return empty;
}

void KVRRoomPanels::addConferenceStart(std::function<void()> start) {
    if (start) starts_.push_back(std::move(start));
}

void KVRRoomPanels::startConference() const {
    for (const auto& start : starts_) start();
}
