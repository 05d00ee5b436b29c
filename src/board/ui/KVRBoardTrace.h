#pragma once
// With the client's --board-trace: one line per change of the board's store and per frame the board view
// paints, in main-thread order with steady-clock times, so a test (or a person chasing a slow board) can
// see which frame first showed a received record and what that frame cost. Lives as long as the view.
#include <QObject>
#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "board/KVRDrawStoreListener.h"

class KVRBoradView;
class KVRDrawObjectManager;
struct KVRBoardFrame;

class KVRBoardTrace : public QObject, public KVRDrawStoreListener {
    Q_OBJECT
public:
    using Line = std::function<void(const std::string&)>;
    KVRBoardTrace(const std::shared_ptr<KVRDrawObjectManager>& manager, KVRBoradView* view, Line line);
    ~KVRBoardTrace() override;

    // KVRDrawStoreListener.
    void drawStoreChanged(const KVRDrawStoreChange& change) override;

private:
    void framePainted(const KVRBoardFrame& frame);
    long long now() const;

    Line line_;
    KVRDrawStoreSubscription subscription_;
    uint64_t changes_ = 0;
    uint64_t frames_ = 0;
};
