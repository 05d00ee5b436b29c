#pragma once
// A control client connected to a scripted peer, with a recording dispatcher and a manual main run loop.
#include <memory>

#include "control/KVRMainServer.h"
#include "control/KVRScriptedPeer.h"
#include "platform/synthetic/KVRManualRunLoop.h"
#include "support/KVREventually.h"
#include "support/KVRRecordingAlarmSink.h"

inline KVRMainServer::Timing kvrFastTiming() {
    KVRMainServer::Timing t;
    t.replyWait = std::chrono::milliseconds(400);  // room for a loaded machine; time-outs stay short
    t.aliveInterval = std::chrono::hours(1);       // one keep-alive at connect, then quiet
    t.connectTimeout = std::chrono::milliseconds(1000);
    t.connectPoll = std::chrono::milliseconds(100);
    t.userInfoPause = std::chrono::milliseconds(0);
    return t;
}

struct KVRControlRig {
    explicit KVRControlRig(KVRMainServer::Timing timing = kvrFastTiming())
        : loop(std::make_shared<KVRManualRunLoop>()), sink(std::make_shared<KVRRecordingAlarmSink>(loop)),
          server(std::make_unique<KVRMainServer>(loop, timing)) {
        server->setAlarmSink(sink);
    }

    // Connects and waits for the first keep-alive, so that it cannot race with what the test sends.
    bool connect() {
        return server->connectToServer("127.0.0.1", peer.port()) &&
               kvrtest::eventually([&] { return !peer.received(true).empty(); });
    }

    // Drains the main run loop until the lost connection has been reported.
    bool criticalErrorReported() {
        return kvrtest::eventually([&] {
            loop->runPending();
            return !sink->errors().empty();
        });
    }

    std::shared_ptr<KVRManualRunLoop> loop;
    std::shared_ptr<KVRRecordingAlarmSink> sink;
    KVRScriptedPeer peer;
    std::unique_ptr<KVRMainServer> server;
};
