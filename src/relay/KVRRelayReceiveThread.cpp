#include "relay/KVRRelayReceiveThread.h"

#include <asio.hpp>

struct KVRRelayReceiveThread::Impl {
    asio::io_context io{1};  // run by this thread alone: a socket's handlers never overlap
    asio::executor_work_guard<asio::io_context::executor_type> work{io.get_executor()};
};

KVRRelayReceiveThread::KVRRelayReceiveThread() : impl_(std::make_unique<Impl>()) {
    thread_ = std::thread([impl = impl_.get()] { impl->io.run(); });
}

KVRRelayReceiveThread::~KVRRelayReceiveThread() {
    // Without the guard the loop ends once the last socket's cancelled receive has been handed back.
    impl_->work.reset();
    if (thread_.joinable()) thread_.join();
}

asio::io_context& KVRRelayReceiveThread::context() { return impl_->io; }
