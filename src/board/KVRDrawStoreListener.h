#pragma once
// What the drawing manager tells those who mirror its store (the board's painting): which object of which
// content changed and how, as each record is applied. Positions are places in the content's list, which
// only grows until the whole list is dropped. Main thread only; a listener must not change the store.
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

struct KVRDrawStoreChange {
    enum class Kind {
        Appended,  // a new object at `position`, the newest of its content
        Extended,  // a stroke piece added points to the object at `position`, the first new one at `firstNewPoint`
        Changed,   // the object at `position` was shown, hidden or moved
        Dropped,   // the content's whole list is gone
    };
    Kind kind;
    const std::string& contentName;
    size_t position = 0;
    size_t firstNewPoint = 0;
};

class KVRDrawStoreListener {
public:
    virtual ~KVRDrawStoreListener() = default;
    virtual void drawStoreChanged(const KVRDrawStoreChange& change) = 0;
};

// Keeps a listener registered for as long as it lives; safe to outlive the manager.
class KVRDrawStoreSubscription {
public:
    using Listeners = std::vector<KVRDrawStoreListener*>;
    KVRDrawStoreSubscription() = default;
    KVRDrawStoreSubscription(std::weak_ptr<Listeners> listeners, KVRDrawStoreListener* listener)
        : listeners_(std::move(listeners)), listener_(listener) {}
    KVRDrawStoreSubscription(KVRDrawStoreSubscription&& other) noexcept { *this = std::move(other); }
    KVRDrawStoreSubscription& operator=(KVRDrawStoreSubscription&& other) noexcept {
        if (this != &other) {
            reset();
            listeners_ = std::move(other.listeners_);
            listener_ = other.listener_;
            other.listener_ = nullptr;
        }
        return *this;
    }
    ~KVRDrawStoreSubscription() { reset(); }

    void reset() {
        if (auto list = listeners_.lock(); list && listener_) std::erase(*list, listener_);
        listeners_.reset();
        listener_ = nullptr;
    }

private:
    std::weak_ptr<Listeners> listeners_;
    KVRDrawStoreListener* listener_ = nullptr;
};
