/*
 * A loopback file server for tests that records what clients send and replies from a script. The
 * listener binds port 0, so the system picks a free port, and `port()` reports it. Each accepted
 * connection has its own framer and 70000-byte buffer. Every read's bytes go to `raw_`, then
 * through the framer; each complete request is stored and passed to the script, and the reply is
 * written straight away. All of this runs on the io thread, while the test thread reads results or
 * swaps the script under `mutex_`.
 */
#pragma once
// A scripted file server on loopback for the file client's tests: every request it receives is recorded
// and answered with whatever the script returns (nothing: silence). Runs on its own io thread.
#include <asio.hpp>

#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "tools/KVRFileServerMessage.h"

namespace kvrtest {
class FileServerStub {
public:
    struct Answer {
        std::vector<uint8_t> bytes;
        bool perByte = false;  // one write per byte
        bool close = false;    // close the connection after writing
    };
    using Script = std::function<Answer(const KVRFileServerMessage& request)>;

    // Answers every request with its own command and status 2.
    static Answer ok(const KVRFileServerMessage& request, std::span<const uint8_t> payload = {}) {
        // The reply echoes the request's command, with the payload given by the caller.
        return {KVRFileServerMessage::build(static_cast<KVRFileServerCommand>(request.command),
                                            KVRFileServerMessage::kStatusOk, payload)};
    }

    explicit FileServerStub(Script script) : script_(std::move(script)) {
        acceptor_.open(asio::ip::tcp::v4());
        acceptor_.bind({asio::ip::make_address("127.0.0.1"), 0});
        acceptor_.listen();
        // The pending accept gives `io_.run()` work, so the thread does not return as soon as it
        // starts.
        accept();
        thread_ = std::thread([this] { io_.run(); });
    }
    ~FileServerStub() {
        // The sockets and the acceptor are only touched on the io thread, so closing them is
        // posted there, and the join waits for it.
        asio::post(io_, [this] {
            asio::error_code ec;
            acceptor_.close(ec);
            for (auto& s : sockets_) s->close(ec);
            io_.stop();
        });
        thread_.join();
    }

    uint16_t port() const { return acceptor_.local_endpoint().port(); }
    void setScript(Script script) {
        std::lock_guard lock(mutex_);
        script_ = std::move(script);
    }
    std::vector<KVRFileServerMessage> requests() const {
        std::lock_guard lock(mutex_);
        return requests_;
    }
    // The raw bytes of every request, in order.
    std::vector<uint8_t> received() const {
        std::lock_guard lock(mutex_);
        return raw_;
    }
    int connections() const {
        std::lock_guard lock(mutex_);
        return connections_;
    }

private:
    void accept() {
        acceptor_.async_accept([this](const asio::error_code& ec, asio::ip::tcp::socket s) {
            // An error, such as the acceptor being closed in the destructor, ends the accept
            // chain.
            if (ec) return;
            {
                std::lock_guard lock(mutex_);
                ++connections_;
            }
            auto sock = std::make_shared<asio::ip::tcp::socket>(std::move(s));
            sockets_.push_back(sock);
            read(sock, std::make_shared<KVRFileServerFramer>(KVRFileServerMessage::kMaxRequestPayload),
                 std::make_shared<std::array<uint8_t, 70000>>());
            accept();
        });
    }
    void read(std::shared_ptr<asio::ip::tcp::socket> sock, std::shared_ptr<KVRFileServerFramer> framer,
              std::shared_ptr<std::array<uint8_t, 70000>> buf) {
        // The lambda captures the shared pointers by value, which keeps the socket, framer and
        // buffer alive until the callback runs.
        sock->async_read_some(asio::buffer(*buf), [=, this](const asio::error_code& ec, size_t n) {
            if (ec) return;
            std::vector<KVRFileServerMessage> msgs;
            {
                std::lock_guard lock(mutex_);
                // Raw bytes are recorded before framing, so bytes the framer rejects still appear
                // in `received()`.
                raw_.insert(raw_.end(), buf->begin(), buf->begin() + static_cast<std::ptrdiff_t>(n));
            }
            // Bad framing closes the connection without any reply.
            if (!framer->feed(std::span<const uint8_t>(buf->data(), n), msgs)) return sock->close();
            for (const auto& m : msgs) {
                Answer a;
                {
                    std::lock_guard lock(mutex_);
                    requests_.push_back(m);
                    // The script is called under the lock, so `setScript` from the test thread
                    // never swaps it mid-call.
                    a = script_(m);
                }
                asio::error_code wec;
                if (a.perByte)
                    for (uint8_t b : a.bytes) asio::write(*sock, asio::buffer(&b, 1), wec);
                else if (!a.bytes.empty())
                    asio::write(*sock, asio::buffer(a.bytes), wec);
                // Closing here drops any requests left in this batch and stops further reads.
                if (a.close) return sock->close();
            }
            read(sock, framer, buf);
        });
    }

    asio::io_context io_;
    asio::ip::tcp::acceptor acceptor_{io_};
    // Accessed only on the io thread, so it is not guarded by `mutex_`.
    std::vector<std::shared_ptr<asio::ip::tcp::socket>> sockets_;
    mutable std::mutex mutex_;
    Script script_;
    std::vector<KVRFileServerMessage> requests_;
    std::vector<uint8_t> raw_;
    int connections_ = 0;
    std::thread thread_;
};
}  // namespace kvrtest
