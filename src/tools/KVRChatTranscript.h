#pragma once
// The transcript a chat view shows: an append-only list of styled runs with one listener, told of each
// appended run and of a wholesale replacement (a reloaded log, or the oldest lines let go). It holds at
// most `capacity` bytes of text: past that the oldest whole lines go, down to three quarters, so that a
// long lecture or a flood cannot grow the view without end. The chat log on disk keeps every line.
// Main thread.
#include <cstddef>
#include <functional>
#include <vector>

#include "tools/KVRTextRun.h"

class KVRChatTranscript {
public:
    static constexpr size_t kDefaultCapacity = 512 * 1024;

    struct Listener {
        std::function<void(const KVRTextRun&)> appended;
        std::function<void()> replaced;
    };
    explicit KVRChatTranscript(size_t capacity = kDefaultCapacity) : capacity_(capacity) {}
    void setListener(Listener listener) { listener_ = std::move(listener); }

    // Adjacent runs of one style merge, so the model stays as small as what it shows.
    void append(KVRTextRun run);
    void replace(std::vector<KVRTextRun> runs);

    const std::vector<KVRTextRun>& runs() const { return runs_; }
    bool empty() const { return runs_.empty(); }
    size_t bytes() const { return bytes_; }
    size_t capacity() const { return capacity_; }
    // The plain text, lines ending in '\n'.
    std::string plainText() const;

private:
    void push(KVRTextRun run);
    // Lets the oldest whole lines go until three quarters of the capacity are left; true when any went.
    bool trim();

    size_t capacity_;
    size_t bytes_ = 0;
    std::vector<KVRTextRun> runs_;
    Listener listener_;
};
