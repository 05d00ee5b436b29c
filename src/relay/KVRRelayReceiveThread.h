#pragma once
// The thread that receives for one or more relay clients. A client alone gets one of its own; a process
// with many clients (the headless swarm) gives them one to share, so a datagram forwarded to all of them
// wakes one thread instead of one per client. Each client keeps its own socket and session.
#include <memory>
#include <thread>

namespace asio {
class io_context;
}

class KVRRelayReceiveThread {
public:
    KVRRelayReceiveThread();
    // Waits for every receive on it to end: the clients close their sockets first (each holds a share).
    ~KVRRelayReceiveThread();
    KVRRelayReceiveThread(const KVRRelayReceiveThread&) = delete;
    KVRRelayReceiveThread& operator=(const KVRRelayReceiveThread&) = delete;

    asio::io_context& context();
    bool isThisThread() const { return std::this_thread::get_id() == thread_.get_id(); }

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    std::thread thread_;
};
