#pragma once
// Keeps the board's scroll position in step between participants. Local scrolls (both scrollers) are
// gathered by a zero-delay timer into one document scroll record of the clip origin, sent only by a
// participant with document control; a received position is scrolled to without being sent on. Main
// thread only.
#include <functional>
#include <memory>
#include <optional>

#include "app/KVRPoint.h"
#include "platform/KVRRunLoop.h"

class KVRBoardScrollSync {
public:
    struct Hooks {
        std::function<bool()> mayControl;        // document control permission, asked at send time
        std::function<KVRPoint()> clipOrigin;    // the visible area's top-left in page units
        std::function<void(KVRPoint)> send;      // the document scroll record
        std::function<void(KVRPoint)> scrollTo;  // brings a page point to the visible top-left
    };

    KVRBoardScrollSync(std::shared_ptr<KVRRunLoop> runLoop, Hooks hooks);
    ~KVRBoardScrollSync();
    KVRBoardScrollSync(const KVRBoardScrollSync&) = delete;
    KVRBoardScrollSync& operator=(const KVRBoardScrollSync&) = delete;

    // A scroller's value changed, for whatever reason.
    void scrolled();
    // A received position, already the point to bring to the top-left.
    void receive(KVRPoint topLeft);

private:
    void sendNow();

    std::shared_ptr<KVRRunLoop> runLoop_;
    Hooks hooks_;
    std::optional<KVRRunLoop::TimerId> pending_;
    // Only while a received position is applied: the scrolls it causes are not ours to send. Scoped,
    // so it can neither outlive that call nor swallow a local scroll that comes later.
    bool applyingRemote_ = false;
};
