#include "KVRSwarm.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "KVRBot.h"
#include "KVRMemberRunLoop.h"
#include "KVRSwarmMedia.h"
#include "platform/KVRRealTimeRunLoop.h"
#include "relay/KVRRelayReceiveThread.h"

KVRSwarm::KVRSwarm(KVRBotOptions options, std::FILE* out) : options_(std::move(options)), out_(out) {}

KVRSwarm::~KVRSwarm() {
    // Participants first: they leave the shared media as they go.
    bots_.clear();
    media_.reset();
}

std::string KVRSwarm::userID(const std::string& prefix, int number, int count) {
    const int width = std::max<int>(2, static_cast<int>(std::to_string(count).size()));
    std::string digits = std::to_string(number);
    if (static_cast<int>(digits.size()) < width) digits.insert(0, static_cast<size_t>(width) - digits.size(), '0');
    return prefix + digits;
}

namespace {
// Replaces the value of query parameter `key` (matched whole, after '?' or '&'), or appends it.
std::string withParameter(const std::string& url, const std::string& key, const std::string& value) {
    const auto query = url.find('?');
    if (query == std::string::npos) return url + "?" + key + "=" + value;
    size_t at = query + 1;
    while (at <= url.size()) {
        const size_t end = std::min(url.find('&', at), url.size());
        if (url.compare(at, key.size() + 1, key + "=") == 0) {
            return url.substr(0, at + key.size() + 1) + value + url.substr(end);
        }
        at = end + 1;
    }
    return url + (url.back() == '?' || url.back() == '&' ? "" : "&") + key + "=" + value;
}
}  // namespace

std::string KVRSwarm::launchUrlFor(const std::string& url, const std::string& userID) {
    return withParameter(withParameter(url, "UserID", userID), "name", userID);
}

int KVRSwarm::run() {
    loop_ = std::make_shared<KVRRealTimeRunLoop>();
    media_ = std::make_shared<KVRSwarmMedia>();
    // Every participant's relay socket is served by one thread: a datagram forwarded to all of them
    // costs one wake-up, not one per participant.
    relayReceive_ = std::make_shared<KVRRelayReceiveThread>();
    const int count = std::max(1, options_.swarm);
    codes_.assign(static_cast<size_t>(count), std::nullopt);
    for (int number = 1; number <= count; ++number) {
        KVRBotOptions o = options_.forMember(number);
        const std::string id = userID(options_.swarmPrefix, number, count);
        o.url = launchUrlFor(options_.url, id);
        const size_t index = static_cast<size_t>(number - 1);
        auto memberLoop = std::make_shared<KVRMemberRunLoop>(loop_, [this, index](int code) { ended(index, code); });
        bots_.push_back(std::make_unique<KVRBot>(std::move(o), out_,
                                                 KVRBot::SwarmPlace{memberLoop, media_, id + " ", relayReceive_}));
    }
    // The first arrives at once, the rest at the swarm's rate.
    loop_->post([this] { startNext(); });
    // Signals only set a flag; every participant that has started leaves in order, the rest never start.
    loop_->startTimer(std::chrono::milliseconds(100), true, [this] {
        if (leaving_ || !KVRBot::leaveWasRequested()) return;
        leaving_ = true;
        for (size_t i = started_; i < bots_.size(); ++i) ended(i, 0);
        for (size_t i = 0; i < started_; ++i)
            if (!codes_[i]) bots_[i]->leave();
    });
    const int loopCode = loop_->run();
    for (size_t i = 0; i < bots_.size(); ++i) bots_[i]->finish(codes_[i].value_or(loopCode));
    std::fprintf(out_, "%s\n", kvr::reportText(report()).c_str());
    std::fflush(out_);
    for (const auto& code : codes_)
        if (code && *code != 0) return *code;
    return loopCode;
}

void KVRSwarm::startNext() {
    if (leaving_ || started_ >= bots_.size()) return;
    bots_[started_++]->start();
    if (started_ >= bots_.size()) return;
    if (options_.swarmRate <= 0) {
        loop_->post([this] { startNext(); });
        return;
    }
    const auto gap = std::chrono::milliseconds(static_cast<long long>(std::llround(1000.0 / options_.swarmRate)));
    loop_->startTimer(gap, false, [this] { startNext(); });
}

void KVRSwarm::ended(size_t index, int code) {
    if (index >= codes_.size() || codes_[index]) return;
    codes_[index] = code;
    if (++endedCount_ == codes_.size()) loop_->quit(0);
}

kvr::ReportJson KVRSwarm::report() const {
    kvr::ReportJson participants = kvr::ReportJson::array();
    int joined = 0;
    uint64_t voiceReceived = 0, voiceLost = 0, malformed = 0;
    for (const auto& bot : bots_) {
        const auto& r = bot->finalReport();
        if (r.is_object()) {
            if (r.value("joined", false)) ++joined;
            malformed += r.value("malformedDatagrams", uint64_t{0});
            if (r.contains("voiceReceived"))
                for (const auto& [user, v] : r["voiceReceived"].items()) {
                    voiceReceived += v.value("received", uint64_t{0});
                    voiceLost += v.value("lost", uint64_t{0});
                }
        }
        participants.push_back(r);
    }
    // The room's totals first, so a script reads them without taking the participants apart.
    return {{"swarm", bots_.size()},           {"joined", joined},
            {"voiceReceived", voiceReceived},  {"voiceLost", voiceLost},
            {"malformedDatagrams", malformed}, {"participants", participants}};
}
