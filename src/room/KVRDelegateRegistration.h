#pragma once
// A registration with the dispatcher (or any holder of view slots) held by the registrant: when the
// registration goes, its slot is emptied, but only while the slot still holds this registrant, and
// only while the holder is still there. A view keeps one as a member, so it cannot outlive its slot
// by forgetting to clear it. Main thread only, like the slots.
#include <functional>
#include <utility>

class KVRDelegateRegistration {
public:
    KVRDelegateRegistration() = default;
    // `release` runs once, when the registration is reset or goes; it checks for itself whether the
    // holder and the slot are still its own.
    explicit KVRDelegateRegistration(std::function<void()> release) : release_(std::move(release)) {}
    ~KVRDelegateRegistration() { reset(); }

    KVRDelegateRegistration(KVRDelegateRegistration&& other) noexcept : release_(std::exchange(other.release_, {})) {}
    KVRDelegateRegistration& operator=(KVRDelegateRegistration&& other) noexcept {
        if (this != &other) {
            reset();
            release_ = std::exchange(other.release_, {});
        }
        return *this;
    }
    KVRDelegateRegistration(const KVRDelegateRegistration&) = delete;
    KVRDelegateRegistration& operator=(const KVRDelegateRegistration&) = delete;

    void reset() {
        if (auto release = std::exchange(release_, {})) release();
    }
    explicit operator bool() const { return static_cast<bool>(release_); }

private:
    std::function<void()> release_;
};
