#pragma once
// The bar that tells the user the connection to the lecture server is being restored. Non-modal: the
// room stays usable to read while it shows. Called on the main thread only.
class KVRReconnectBarView {
public:
    virtual ~KVRReconnectBarView() = default;
    // The connection is lost and try `attempt` (1, 2, ...) is waiting or running.
    virtual void showReconnecting(int attempt) = 0;
    // The room is back; shown for a few seconds, then hideReconnectBar.
    virtual void showReconnected() = 0;
    virtual void hideReconnectBar() = 0;
};
