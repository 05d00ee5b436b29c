/*
 * Keeps each fault switch behind one mutex, so every setter and getter locks it for the single
 * field it touches and the io thread never reads a half-written value. Per-command switches are
 * sets of command numbers that toggle adds to or removes from. The delay and the part count are
 * clamped when set, so readers never see negative values. clear puts every switch back to its
 * default.
 */
#include "KVRDevFaults.h"

namespace {
// Toggling is idempotent: inserting a command already present, or erasing one that is absent,
// leaves the set unchanged, so repeated calls with the same flag do no harm.
void toggle(std::set<uint16_t>& s, uint16_t v, bool on) {
    if (on)
        s.insert(v);
    else
        s.erase(v);
}
}  // namespace

void KVRDevFaults::setReplyDelay(std::chrono::milliseconds delay) {
    std::lock_guard l(mutex_);
    // A negative delay is stored as zero, e.g. -5 ms becomes 0 ms. The file connection waits only
    // when the count is positive, so zero means no delay.
    delay_ = delay < std::chrono::milliseconds(0) ? std::chrono::milliseconds(0) : delay;
}
std::chrono::milliseconds KVRDevFaults::replyDelay() const {
    std::lock_guard l(mutex_);
    return delay_;
}
void KVRDevFaults::dropReplies(uint16_t command, bool drop) {
    std::lock_guard l(mutex_);
    toggle(drop_, command, drop);
}
bool KVRDevFaults::dropsReply(uint16_t command) const {
    std::lock_guard l(mutex_);
    return drop_.count(command) != 0;
}
void KVRDevFaults::failReplies(uint16_t command, bool fail) {
    std::lock_guard l(mutex_);
    toggle(fail_, command, fail);
}
bool KVRDevFaults::failsReply(uint16_t command) const {
    std::lock_guard l(mutex_);
    return fail_.count(command) != 0;
}
void KVRDevFaults::closeOnCommand(uint16_t command, bool close) {
    std::lock_guard l(mutex_);
    toggle(close_, command, close);
}
bool KVRDevFaults::closesOn(uint16_t command) const {
    std::lock_guard l(mutex_);
    return close_.count(command) != 0;
}
void KVRDevFaults::setSplitWrites(bool on) {
    std::lock_guard l(mutex_);
    split_ = on;
}
bool KVRDevFaults::splitWrites() const {
    std::lock_guard l(mutex_);
    return split_;
}
void KVRDevFaults::setMergePackets(bool on) {
    std::lock_guard l(mutex_);
    merge_ = on;
}
bool KVRDevFaults::mergePackets() const {
    std::lock_guard l(mutex_);
    return merge_;
}
void KVRDevFaults::setPortalPlainReplies(bool on) {
    std::lock_guard lock(mutex_);
    portalPlain_ = on;
}
bool KVRDevFaults::portalPlainReplies() const {
    std::lock_guard lock(mutex_);
    return portalPlain_;
}

void KVRDevFaults::clear() {
    std::lock_guard l(mutex_);
    delay_ = std::chrono::milliseconds(0);
    drop_.clear();
    fail_.clear();
    close_.clear();
    portalPlain_ = false;
    fileDrop_.clear();
    fileFail_.clear();
    fileCloseAfter_ = 0;
    split_ = merge_ = false;
}

void KVRDevFaults::dropFileReplies(uint16_t command, bool drop) {
    std::lock_guard l(mutex_);
    toggle(fileDrop_, command, drop);
}
bool KVRDevFaults::dropsFileReply(uint16_t command) const {
    std::lock_guard l(mutex_);
    return fileDrop_.count(command) != 0;
}
void KVRDevFaults::failFileReplies(uint16_t command, bool fail) {
    std::lock_guard l(mutex_);
    toggle(fileFail_, command, fail);
}
bool KVRDevFaults::failsFileReply(uint16_t command) const {
    std::lock_guard l(mutex_);
    return fileFail_.count(command) != 0;
}
void KVRDevFaults::setFileCloseAfterParts(int parts) {
    std::lock_guard l(mutex_);
    // A negative count is stored as zero, e.g. -3 becomes 0, which means the connection is never
    // closed.
    fileCloseAfter_ = parts < 0 ? 0 : parts;
}
int KVRDevFaults::fileCloseAfterParts() const {
    std::lock_guard l(mutex_);
    return fileCloseAfter_;
}
