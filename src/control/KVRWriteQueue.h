#pragma once
// The outgoing side of a TCP connection: keeps exactly one async_write in flight and appends whatever is
// sent meanwhile, so buffers go out whole and in the order they were pushed. Two writes in flight at once
// could interleave their bytes on the stream.
//
// Not thread-safe: every call, and every callback, happens on the thread that runs the socket's executor
// (post to it from elsewhere).
#include <asio.hpp>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

class KVRWriteQueue {
public:
    struct Callbacks {
        // A write failed; the queue is already empty. Aborted writes (the socket was closed) are not reported.
        std::function<void(const asio::error_code&)> failed;
        // The last queued buffer has been written.
        std::function<void()> drained;
        // Kept alive by every write in flight (the owner, when its lifetime is shared); may be empty.
        std::function<std::shared_ptr<void>()> keepAlive;
    };

    explicit KVRWriteQueue(asio::ip::tcp::socket& socket, Callbacks callbacks = {})
        : socket_(socket), callbacks_(std::move(callbacks)) {}
    KVRWriteQueue(const KVRWriteQueue&) = delete;
    KVRWriteQueue& operator=(const KVRWriteQueue&) = delete;

    void setCallbacks(Callbacks callbacks) { callbacks_ = std::move(callbacks); }

    // Appends one buffer and starts writing unless a write is in flight.
    void push(std::vector<uint8_t> bytes) {
        pendingBytes_ += bytes.size();
        queue_.push_back(std::move(bytes));
        if (!writing_) writeNext();
    }

    // Forgets every queued buffer; the completion of a write still in flight is ignored (the socket is
    // being closed or replaced).
    void clear() {
        queue_.clear();
        pendingBytes_ = 0;
        writing_ = false;
        ++generation_;
    }

    // True while a write is in flight or buffers wait.
    bool busy() const { return writing_ || !queue_.empty(); }
    // Bytes pushed but not yet written.
    size_t pendingBytes() const { return pendingBytes_; }

private:
    void writeNext() {
        if (queue_.empty()) return;
        writing_ = true;
        auto keep = callbacks_.keepAlive ? callbacks_.keepAlive() : nullptr;
        asio::async_write(socket_, asio::buffer(queue_.front()),
                          [this, keep = std::move(keep), generation = generation_](const asio::error_code& ec, size_t) {
                              if (generation != generation_) return;
                              writing_ = false;
                              if (ec) {
                                  clear();
                                  if (ec != asio::error::operation_aborted && callbacks_.failed) callbacks_.failed(ec);
                                  return;
                              }
                              pendingBytes_ -= queue_.front().size();
                              queue_.pop_front();
                              if (!queue_.empty()) {
                                  writeNext();
                                  return;
                              }
                              if (callbacks_.drained) callbacks_.drained();
                          });
    }

    asio::ip::tcp::socket& socket_;
    Callbacks callbacks_;
    std::deque<std::vector<uint8_t>> queue_;
    size_t pendingBytes_ = 0;
    uint64_t generation_ = 0;
    bool writing_ = false;
};
