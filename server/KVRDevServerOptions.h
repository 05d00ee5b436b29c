#pragma once
// The development server's command line: ports (0 = any free port), the data folder, fault switches.
#include <chrono>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

struct KVRDevServerOptions {
    uint16_t mainPort = 0, relayPort = 0, filePort = 0, httpPort = 0, logPort = 0;
    std::string dataFolder;  // empty: a fresh temporary folder
    // The loopback address every listener binds and the server gives out (127.x.x.x only).
    std::string host = "127.0.0.1";
    int64_t defaultMaxUsers = 50;
    // Fault switches, as the matching KVRDevFaults calls.
    std::chrono::milliseconds replyDelay{0};
    std::set<uint16_t> dropReplies, failReplies, closeOn;
    bool splitWrites = false, mergePackets = false, portalPlainReplies = false;
    // Relay fault switches: a percentage of media dropped, pairs swapped, every datagram twice, each
    // datagram also back to its sender.
    int64_t relayDropPercent = 0;
    bool relayReorder = false, relayDuplicate = false, relayEcho = false;
    // File server fault switches (its own command numbers).
    std::set<uint16_t> fileDropReplies, fileFailReplies;
    int64_t fileCloseAfterParts = 0;
    // Outage switches, each once: every control connection cut this long after the start; or the main
    // server restarted (port closed, connections cut, relay members forgotten, the port open again after
    // the downtime) with its rooms, states and files kept.
    std::optional<std::chrono::milliseconds> cutConnectionsAfter, restartAfter;
    std::chrono::milliseconds restartDowntime{2000};

    // Parses the arguments after the program name; nothing and `error` set on a bad command line.
    static std::optional<KVRDevServerOptions> parse(const std::vector<std::string>& args, std::string& error);
    static std::string usage();
};
