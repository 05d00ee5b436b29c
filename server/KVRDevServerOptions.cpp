/*
 * Turns the development server's arguments into a KVRDevServerOptions. Each valued option maps to
 * a Setter closure that parses its text, writes the target member only when the value is valid,
 * and reports whether it was. Each flag maps to a pointer to a bool that its presence sets. parse
 * walks the arguments once, trying flags first and then valued options with the next argument as
 * the value. It stops at the first unknown option, missing value or rejected value.
 */
#include "KVRDevServerOptions.h"

#include <asio.hpp>

#include <functional>
#include <map>

#include "KVRDevRecords.h"
#include "app/KVRTextSplit.h"

namespace {
// Any integer from 0 to 65535 is a port, 0 included; "70000" or "-1" gives nothing.
std::optional<uint16_t> port(const std::string& v) {
    auto n = KVRDevRecords::parseInteger(v);
    if (!n || *n < 0 || *n > 65535) return std::nullopt;
    return static_cast<uint16_t>(*n);
}

// "97,177" -> {97, 177}
bool commandList(const std::string& v, std::set<uint16_t>& out) {
    // Pieces are trimmed, so "97, 177" works too. One bad piece fails the whole list, though
    // pieces before it are already inserted. Entries add to what `out` holds, so --drop-replies 1
    // --drop-replies 2 gives {1, 2}, and duplicates collapse.
    for (const auto& piece : kvr::split(v, ",")) {
        auto n = port(kvr::trim(piece));
        if (!n) return false;
        out.insert(*n);
    }
    return true;
}
}  // namespace

std::string KVRDevServerOptions::usage() {
    return "usage: kelvara-server [--main-port N] [--relay-port N] [--file-port N] [--http-port N] [--log-port N]\n"
           "                      [--data DIR] [--host 127.X.X.X]\n"
           "                      [--max-users N] [--delay-replies MS] [--drop-replies CMD,...]\n"
           "                      [--fail-replies CMD,...] [--close-on CMD,...] [--split-writes] [--merge-packets]\n"
           "                      [--portal-plain-replies]\n"
           "                      [--relay-drop PERCENT] [--relay-reorder] [--relay-duplicate] [--relay-echo]\n"
           "                      [--file-drop-replies CMD,...] [--file-fail-replies CMD,...]\n"
           "                      [--file-close-after PARTS]\n"
           "                      [--cut-connections-after SECONDS] [--restart-after SECONDS] [--restart-downtime MS]\n"
           "File server commands are its own numbers (1 begin upload ... 7 rename). The relay shares the file\n"
           "server's port number unless both are given. Ports of 0 (the default) are chosen free. Prints one JSON line "
           "with the bound ports, then serves\n"
           "on 127.0.0.1 (or --host, a loopback address) until SIGINT or SIGTERM. SIGHUP restarts it on the same "
           "ports\n"
           "with its data kept (connections cut, port closed for --restart-downtime).\n";
}

std::optional<KVRDevServerOptions> KVRDevServerOptions::parse(const std::vector<std::string>& args,
                                                              std::string& error) {
    KVRDevServerOptions o;
    using Setter = std::function<bool(const std::string&)>;
    auto millisecondsInto = [](std::chrono::milliseconds& dst) {
        return Setter([&dst](const std::string& v) {
            auto n = KVRDevRecords::parseInteger(v);
            if (n && *n >= 0) dst = std::chrono::milliseconds(*n);
            return n && *n >= 0;
        });
    };
    auto portInto = [](uint16_t& dst) {
        return Setter([&dst](const std::string& v) {
            auto p = port(v);
            if (p) dst = *p;
            return p.has_value();
        });
    };
    // `min` is the only bound checked, so --max-users 0 is accepted.
    auto intInto = [](int64_t& dst, int64_t min) {
        return Setter([&dst, min](const std::string& v) {
            auto n = KVRDevRecords::parseInteger(v);
            if (n && *n >= min) dst = *n;
            return n && *n >= min;
        });
    };
    // Accepts 0 to 86400 seconds and stores them as milliseconds, so 90 becomes 90000 ms; the
    // member's optional, empty by default, is filled only here.
    auto secondsInto = [](std::optional<std::chrono::milliseconds>& dst) {
        return Setter([&dst](const std::string& v) {
            auto n = KVRDevRecords::parseInteger(v);
            if (n && *n >= 0 && *n <= 86400) dst = std::chrono::seconds(*n);
            return n && *n >= 0 && *n <= 86400;
        });
    };
    auto listInto = [](std::set<uint16_t>& dst) {
        return Setter([&dst](const std::string& v) { return commandList(v, dst); });
    };
    const std::map<std::string, Setter> valued = {
        {"--main-port", portInto(o.mainPort)},
        {"--relay-port", portInto(o.relayPort)},
        {"--file-port", portInto(o.filePort)},
        {"--http-port", portInto(o.httpPort)},
        {"--log-port", portInto(o.logPort)},
        {"--data",
         [&o](const std::string& v) {
             // An empty value is stored but rejected, so parse fails on it.
             o.dataFolder = v;
             return !v.empty();
         }},
        {"--host",
         [&o](const std::string& v) {
             // Loopback only: the development server is never reachable from another machine.
             asio::error_code ec;
             // make_address_v4 accepts only dotted numbers, so a name such as localhost fails;
             // is_loopback admits any 127.x.x.x address.
             auto a = asio::ip::make_address_v4(v, ec);
             if (!ec && a.is_loopback()) o.host = v;
             return !ec && a.is_loopback();
         }},
        {"--max-users", intInto(o.defaultMaxUsers, 0)},
        {"--delay-replies", millisecondsInto(o.replyDelay)},
        {"--drop-replies", listInto(o.dropReplies)},
        {"--fail-replies", listInto(o.failReplies)},
        {"--close-on", listInto(o.closeOn)},
        {"--relay-drop", intInto(o.relayDropPercent, 0)},
        {"--file-drop-replies", listInto(o.fileDropReplies)},
        {"--file-fail-replies", listInto(o.fileFailReplies)},
        {"--file-close-after", intInto(o.fileCloseAfterParts, 0)},
        {"--cut-connections-after", secondsInto(o.cutConnectionsAfter)},
        {"--restart-after", secondsInto(o.restartAfter)},
        {"--restart-downtime", millisecondsInto(o.restartDowntime)},
    };
    const std::map<std::string, bool*> flags = {
        {"--split-writes", &o.splitWrites},
        {"--merge-packets", &o.mergePackets},
        {"--portal-plain-replies", &o.portalPlainReplies},
        {"--relay-reorder", &o.relayReorder},
        {"--relay-duplicate", &o.relayDuplicate},
        {"--relay-echo", &o.relayEcho},
    };
    // A valued option always consumes the next argument, even one starting with "--", so "--data
    // --split-writes" sets the data folder to "--split-writes". A repeated valued option keeps its
    // last value, except list options, which add up.
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (auto f = flags.find(a); f != flags.end()) {
            *f->second = true;
            continue;
        }
        auto v = valued.find(a);
        if (v == valued.end()) {
            error = "unknown option " + a;
            return std::nullopt;
        }
        // Arguments ending in "--main-port" fail with "--main-port needs a value".
        if (i + 1 >= args.size()) {
            error = a + " needs a value";
            return std::nullopt;
        }
        // The ++i skips the value so the loop resumes at the following option; a rejected value
        // reads, for example, "bad value for --relay-port: x".
        if (!v->second(args[++i])) {
            error = "bad value for " + a + ": " + args[i];
            return std::nullopt;
        }
    }
    return o;
}
