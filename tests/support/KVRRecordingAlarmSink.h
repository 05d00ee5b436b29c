#pragma once
// A dispatcher stand-in for the control client: keeps every event packet and critical error it is handed.
// Given the main run loop, it also notes whether every error arrived on the main thread.
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "control/KVRControlPacket.h"
#include "control/KVRServerAlarmSink.h"
#include "platform/KVRRunLoop.h"

class KVRRecordingAlarmSink : public KVRServerAlarmSink {
public:
    explicit KVRRecordingAlarmSink(std::shared_ptr<KVRRunLoop> loop = nullptr) : loop_(std::move(loop)) {}

    void serverAlarmPacket(const KVRControlPacket& packet) override {
        std::lock_guard lock(mutex_);
        events_.push_back(packet);
    }
    void criticalError(const std::string& text) override {
        std::lock_guard lock(mutex_);
        errors_.push_back(text);
        errorsOnMainThread_ = errorsOnMainThread_ && (!loop_ || loop_->isMainThread());
    }

    std::vector<uint16_t> eventCommands() const {
        std::lock_guard lock(mutex_);
        std::vector<uint16_t> out;
        for (const auto& e : events_) out.push_back(e.command);
        return out;
    }
    std::vector<KVRControlPacket> events() const {
        std::lock_guard lock(mutex_);
        return events_;
    }
    // The latest event of `command`, if one came.
    std::optional<KVRControlPacket> lastEvent(uint16_t command) const {
        std::lock_guard lock(mutex_);
        for (auto it = events_.rbegin(); it != events_.rend(); ++it)
            if (it->command == command) return *it;
        return std::nullopt;
    }
    std::vector<std::string> errors() const {
        std::lock_guard lock(mutex_);
        return errors_;
    }
    bool errorsOnMainThread() const {
        std::lock_guard lock(mutex_);
        return errorsOnMainThread_;
    }

private:
    std::shared_ptr<KVRRunLoop> loop_;
    mutable std::mutex mutex_;
    std::vector<KVRControlPacket> events_;
    std::vector<std::string> errors_;
    bool errorsOnMainThread_ = true;
};
