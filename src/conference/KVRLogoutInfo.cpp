/*
 * Counts a ten-minute notice down one step per timer tick on the run loop and mirrors the
 * remaining time into an optional window delegate. start resets the count and starts a repeating
 * timer, logoutTimer takes a second off and refreshes the text, and reaching zero stops everything
 * before onExpired runs. Dismissing the notice only hides the window; dismissed_ brings it back at
 * the reminder mark.
 */
#include "conference/KVRLogoutInfo.h"

#include "app/KVRStrings.h"

KVRLogoutInfo::KVRLogoutInfo(std::shared_ptr<KVRRunLoop> runLoop, std::function<void()> onExpired,
                             std::chrono::milliseconds interval)
    : runLoop_(std::move(runLoop)), onExpired_(std::move(onExpired)), interval_(interval) {}

KVRLogoutInfo::~KVRLogoutInfo() {
    // The timer's callback captures this, so it must not outlive the object.
    if (timerChecker_ && runLoop_) runLoop_->cancelTimer(*timerChecker_);
}

std::string KVRLogoutInfo::formatText(int64_t remainTime) {
    // Hours are dropped: 600 gives 10 and 0, 65 gives 1 and 5, shown as 01:05 when both
    // conversions are %02d.
    const int64_t minutes = (remainTime % 3600) / 60;
    const int64_t seconds = remainTime % 60;
    // The table's text is filled by hand, not handed to printf: a stray conversion in a translation
    // must not read past the two numbers.
    std::string format = KVRStrings::text("IDS_LECTURE_TIME_CLOSE");
    std::string out;
    int used = 0;
    for (size_t i = 0; i < format.size(); ++i) {
        // Only the first two conversions are filled, minutes then seconds; later % signs, and a %
        // not followed by d, u or i, are copied as they stand.
        if (format[i] == '%' && used < 2) {
            size_t j = i + 1;
            bool pad = false;
            if (format.compare(j, 2, "02") == 0) {
                pad = true;
                j += 2;
            }
            if (j < format.size() && (format[j] == 'd' || format[j] == 'u' || format[j] == 'i')) {
                int64_t v = used == 0 ? minutes : seconds;
                std::string n = std::to_string(v);
                if (pad && n.size() < 2) n = "0" + n;
                out += n;
                ++used;
                // Moving i to the conversion letter lets the loop's ++i step past it.
                i = j;
                continue;
            }
        }
        out += format[i];
    }
    return out;
}

std::string KVRLogoutInfo::text() const { return formatText(remainTime_); }

void KVRLogoutInfo::start(const std::string& title) {
    // Cancelling first keeps a second start from running two timers at once.
    if (timerChecker_) runLoop_->cancelTimer(*timerChecker_);
    timerChecker_.reset();
    remainTime_ = kStartSeconds;
    _isStarted = true;
    dismissed_ = false;
    title_ = title;
    if (window_) {
        window_->showLogoutWindow(title);
        window_->setLogoutText(text());
    }
    timerChecker_ = runLoop_->startTimer(interval_, true, [this] { logoutTimer(); });
}

void KVRLogoutInfo::stop() {
    if (timerChecker_) runLoop_->cancelTimer(*timerChecker_);
    timerChecker_.reset();
    const bool wasStarted = _isStarted;
    _isStarted = false;
    // Only a running count-down closes the window, so calling stop while idle leaves the window
    // alone.
    if (wasStarted && window_) window_->closeLogoutWindow();
}

void KVRLogoutInfo::buttonOK() {
    // Only the notice goes: the lecture still closes when the count runs out.
    if (!_isStarted) return;
    dismissed_ = true;
    if (window_) window_->closeLogoutWindow();
}

void KVRLogoutInfo::windowClosed() {
    // The window is already gone, so only the flag changes.
    if (_isStarted) dismissed_ = true;
}

void KVRLogoutInfo::logoutTimer() {
    if (!_isStarted) return;
    // The count never goes below zero.
    if (remainTime_ > 0) --remainTime_;
    if (window_) window_->setLogoutText(text());
    // A dismissed notice comes back for the last minute, so the end does not come unannounced.
    if (dismissed_ && remainTime_ == kReminderSeconds && window_) {
        dismissed_ = false;
        window_->showLogoutWindow(title_);
    }
    // stop runs before onExpired, so the timer and the window are gone when the program's end
    // begins.
    if (remainTime_ <= 0) {
        stop();
        if (onExpired_) onExpired_();
    }
}
