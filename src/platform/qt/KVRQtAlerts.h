#pragma once
// Alerts and the open panel as Qt dialogs; without an interactive display (offscreen or minimal
// platform) they behave like the headless alerts so nothing ever waits for a click that cannot come.
#include "platform/KVRAlerts.h"

class KVRQtAlerts : public KVRAlerts {
public:
    // `noticesOnAnyDisplay` opens notices even without an interactive display: they never wait, so a
    // test on the offscreen platform can watch one stay open while the event loop goes on.
    explicit KVRQtAlerts(bool noticesOnAnyDisplay = false) : noticesOnAnyDisplay_(noticesOnAnyDisplay) {}
    static bool hasInteractiveDisplay();
    int showAlert(const std::string& message, const std::vector<std::string>& buttons, int style) override;
    std::optional<std::string> openFile(const std::vector<std::string>& extensions) override;
    // A non-modal box: it shows, the caller and the event loop go on, the room's window still takes
    // clicks, and the box deletes itself once answered.
    void showNotice(const std::string& message, const std::string& button, int style) override;

private:
    KVRHeadlessAlerts headless_;
    bool noticesOnAnyDisplay_;
};
