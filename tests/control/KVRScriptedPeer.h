/*
 * Everything on the socket runs on the one thread started in the constructor: the accept, each
 * read, and the writes and closes that `send`, `sendRaw` and `closeConnection` post from the test
 * thread. Each read feeds the framer and records every whole packet under the mutex. It then calls
 * the responder outside the lock. The destructor's close-and-stop is posted like any other write,
 * so sends posted earlier still go out first.
 */
#pragma once
// A scripted main-server peer for the control client's tests: accepts one connection on 127.0.0.1 (an
// ephemeral port), frames what the client sends, and answers through a responder run on its own thread.
#include <asio.hpp>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "control/KVRControlCommand.h"
#include "control/KVRControlPacket.h"

class KVRScriptedPeer {
public:
    using Responder = std::function<void(const KVRControlPacket&, KVRScriptedPeer&)>;

    // Port 0 lets the system pick a free port, which `port()` reads back. The accept is queued
    // before `run` starts, so the loop has work and does not return at once.
    KVRScriptedPeer() : acceptor_(io_, asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)) {
        acceptor_.async_accept(socket_, [this](const asio::error_code& ec) {
            if (ec) return;
            // With Nagle's delay off, each small reply leaves at once instead of waiting to be
            // joined with later writes.
            socket_.set_option(asio::ip::tcp::no_delay(true));
            read();
        });
        thread_ = std::thread([this] { io_.run(); });
    }
    ~KVRScriptedPeer() {
        asio::post(io_, [this] {
            asio::error_code ignore;
            acceptor_.close(ignore);
            socket_.close(ignore);
            io_.stop();
        });
        thread_.join();
    }

    uint16_t port() const { return acceptor_.local_endpoint().port(); }

    // Runs on the peer's thread for every packet the client sends, keep-alives included.
    void setResponder(Responder responder) {
        std::lock_guard lock(mutex_);
        responder_ = std::move(responder);
    }
    // The usual server: every request but the keep-alive gets an empty success reply of its command.
    static void answerSuccess(const KVRControlPacket& p, KVRScriptedPeer& peer) {
        if (p.command != code(KVRControlRequest::AliveCheck)) peer.send(p.command, 2, "");
    }

    void send(uint16_t command, uint16_t subCommand, const std::string& payload) {
        sendRaw(KVRControlPacket::encode(command, subCommand, payload));
    }
    void sendRaw(std::vector<uint8_t> bytes, bool oneByteWrites = false) {
        asio::post(io_, [this, bytes = std::move(bytes), oneByteWrites] {
            asio::error_code ec;
            if (!oneByteWrites) {
                asio::write(socket_, asio::buffer(bytes), ec);
                return;
            }
            // Single-byte writes make the client reassemble one packet from many reads. The loop
            // stops at the first failed write.
            for (size_t i = 0; i < bytes.size() && !ec; ++i) asio::write(socket_, asio::buffer(&bytes[i], 1), ec);
        });
    }
    void closeConnection() {
        asio::post(io_, [this] {
            asio::error_code ignore;
            socket_.shutdown(asio::ip::tcp::socket::shutdown_both, ignore);
            socket_.close(ignore);
        });
    }

    std::vector<KVRControlPacket> received(bool withKeepAlive = false) const {
        std::lock_guard lock(mutex_);
        std::vector<KVRControlPacket> out;
        for (const auto& p : received_)
            if (withKeepAlive || p.command != code(KVRControlRequest::AliveCheck)) out.push_back(p);
        return out;
    }
    bool clientClosed() const {
        std::lock_guard lock(mutex_);
        return eof_;
    }

private:
    void read() {
        // Only one read is outstanding at a time. The buffer is reused, and the framer keeps any
        // partial packet until the next call.
        socket_.async_read_some(asio::buffer(buffer_), [this](const asio::error_code& ec, size_t n) {
            // Any error, the client's orderly close included, ends reading for good.
            if (ec) {
                std::lock_guard lock(mutex_);
                eof_ = true;
                return;
            }
            std::vector<KVRControlPacket> packets;
            framer_.feed(std::span<const uint8_t>(buffer_.data(), n), packets);
            for (const auto& p : packets) {
                Responder responder;
                {
                    std::lock_guard lock(mutex_);
                    received_.push_back(p);
                    // The responder is copied so it runs without the mutex held. It may then call
                    // `received` or `setResponder` without locking the non-recursive mutex twice.
                    responder = responder_;
                }
                if (responder) responder(p, *this);
            }
            read();
        });
    }

    asio::io_context io_;
    asio::ip::tcp::acceptor acceptor_;
    asio::ip::tcp::socket socket_{io_};
    std::thread thread_;
    std::array<uint8_t, 65536> buffer_{};
    KVRControlFramer framer_;
    mutable std::mutex mutex_;
    Responder responder_ = answerSuccess;
    std::vector<KVRControlPacket> received_;
    bool eof_ = false;
};
