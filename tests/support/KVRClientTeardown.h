#pragma once
// Ends an in-process client whose room objects sit in the registry: the control connection closes, the
// registry lets go of everything, and the transports are destroyed last, outside the registry's lock (their
// io threads log on the way out, and the log reads the registry).
#include "app/KVRGlobalData.h"
#include "conference/KVRConferenceEventHandler.h"
#include "control/KVRMainServer.h"
#include "relay/KVRRelayServer.h"

namespace kvrtest {
inline void releaseClientObjects() {
    auto* g = KVRGlobalData::sharedGlobalData();
    auto main = g->mainServer();
    auto relay = g->relayServer();
    auto events = g->conferenceEventHandler();
    if (main) main->disconnectFromServer();
    g->resetForTesting();
    events.reset();
    main.reset();
    relay.reset();
}
}  // namespace kvrtest
