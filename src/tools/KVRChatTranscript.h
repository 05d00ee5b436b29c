#pragma once
// The transcript a chat view shows: an append-only list of styled runs with one listener, told of each
// appended run and of a wholesale replacement (a reloaded log). Main thread.
#include <cstddef>
#include <functional>
#include <vector>

#include "tools/KVRTextRun.h"

class KVRChatTranscript {
public:
    struct Listener {
        std::function<void(const KVRTextRun&)> appended;
        std::function<void()> replaced;
    };
    void setListener(Listener listener) { listener_ = std::move(listener); }

    // Adjacent runs of one style merge, so the model stays as small as what it shows.
    void append(KVRTextRun run);
    void replace(std::vector<KVRTextRun> runs);

    const std::vector<KVRTextRun>& runs() const { return runs_; }
    bool empty() const { return runs_.empty(); }
    // The plain text, lines ending in '\n'.
    std::string plainText() const;

private:
    std::vector<KVRTextRun> runs_;
    Listener listener_;
};
