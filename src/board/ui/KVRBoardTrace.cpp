/*
 * Writes one trace line for each change of the draw store and for each frame the board view
 * paints, through the given Line callback. The constructor subscribes to the manager, when there
 * is one, and connects to the view's framePainted signal. As a child of the view, the trace is
 * destroyed with it. Each frame line carries the count of changes seen so far, so a frame can be
 * matched to the last change before it.
 */
#include "board/ui/KVRBoardTrace.h"

#include "board/KVRDrawObjectManager.h"
#include "board/ui/KVRBoradView.h"

namespace {
const char* kindName(KVRDrawStoreChange::Kind kind) {
    switch (kind) {
        case KVRDrawStoreChange::Kind::Appended: return "appended";
        case KVRDrawStoreChange::Kind::Extended: return "extended";
        case KVRDrawStoreChange::Kind::Changed: return "changed";
        case KVRDrawStoreChange::Kind::Dropped: return "dropped";
    }
    // Reached only for a value outside the four kinds.
    return "?";
}
}  // namespace

KVRBoardTrace::KVRBoardTrace(const std::shared_ptr<KVRDrawObjectManager>& manager, KVRBoradView* view, Line line)
    : QObject(view), line_(std::move(line)) {
    if (manager) subscription_ = manager->subscribe(this);
    connect(view, &KVRBoradView::framePainted, this, &KVRBoardTrace::framePainted);
}

KVRBoardTrace::~KVRBoardTrace() = default;

long long KVRBoardTrace::now() const {
    // Microseconds on the steady clock; only differences between lines mean anything.
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void KVRBoardTrace::drawStoreChanged(const KVRDrawStoreChange& change) {
    ++changes_;
    line_("board-trace: change " + std::to_string(changes_) + " " + kindName(change.kind) + " at " +
          std::to_string(change.position) + " t " + std::to_string(now()));
}

void KVRBoardTrace::framePainted(const KVRBoardFrame& frame) {
    ++frames_;
    line_("board-trace: frame " + std::to_string(frames_) + " after change " + std::to_string(changes_) + " drawings " +
          std::to_string(frame.drawings) + " painted " + std::to_string(frame.painted) + " whole " +
          (frame.whole ? "1" : "0") + " took " + std::to_string(frame.took.count()) + " t " + std::to_string(now()));
}
