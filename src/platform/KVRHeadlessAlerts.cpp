/*
 * Answers alerts without a display: showAlert prints the message, its style name and first button
 * to stderr and the log, then picks button 0; both showNotice versions go through it.
 */
#include <cstdio>

#include "app/KVRLog.h"
#include "platform/KVRAlerts.h"

int KVRHeadlessAlerts::showAlert(const std::string& message, const std::vector<std::string>& buttons, int style) {
    static const char* kStyles[] = {"warning", "information", "critical", "question"};
    // Styles outside 0..3 print as "alert"; an empty button list prints empty brackets.
    const char* styleName = (style >= 0 && style <= 3) ? kStyles[style] : "alert";
    std::string first = buttons.empty() ? std::string() : buttons.front();
    std::fprintf(stderr, "kelvara %s: %s [%s]\n", styleName, message.c_str(), first.c_str());
    KVRLog("Alert (%s) : %s [%s]", styleName, message.c_str(), first.c_str());
    return 0;
}

// Without a display of its own an alerts implementation logs the notice; it never waits.
void KVRAlerts::showNotice(const std::string& message, const std::string& button, int style) {
    KVRHeadlessAlerts().showNotice(message, button, style);
}

void KVRHeadlessAlerts::showNotice(const std::string& message, const std::string& button, int style) {
    showAlert(message, {button}, style);
}
