#pragma once
// Many headless participants in one process: each a whole KVRBot (its own control connection, relay
// session, state and report) on one shared run loop, arriving at the swarm's rate; the test pattern and
// the tone they send are made once for all of them.
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "KVRBotOptions.h"
#include "app/KVRReportJson.h"

class KVRBot;
class KVRRealTimeRunLoop;
class KVRRelayReceiveThread;
class KVRSwarmMedia;

class KVRSwarm {
public:
    KVRSwarm(KVRBotOptions options, std::FILE* out = stdout);
    ~KVRSwarm();

    // Runs until every participant has left or failed (or a signal asked all to leave); prints the
    // report and returns 0 when every participant left in order, else the first other exit code.
    int run();

    // {"swarm":N,"joined":N,"participants":[<one bot's report>, ...]}
    kvr::ReportJson report() const;

    // Participant `number` (from 1) of `count`: the prefix and the number, at least two digits.
    static std::string userID(const std::string& prefix, int number, int count);
    // The launch URL with its UserID (and name) replaced by `userID`, added when missing.
    static std::string launchUrlFor(const std::string& url, const std::string& userID);

private:
    void startNext();
    void ended(size_t index, int code);

    KVRBotOptions options_;
    std::FILE* out_;
    std::shared_ptr<KVRRealTimeRunLoop> loop_;
    std::shared_ptr<KVRSwarmMedia> media_;
    std::shared_ptr<KVRRelayReceiveThread> relayReceive_;
    std::vector<std::unique_ptr<KVRBot>> bots_;
    std::vector<std::optional<int>> codes_;
    size_t started_ = 0;
    size_t endedCount_ = 0;
    bool leaving_ = false;
};
