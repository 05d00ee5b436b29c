/*
 * Decides which request targets an embedded page may reach. Hosts that are not local always pass.
 * isLocalHost recognises loopback, link-local and unspecified literals and localhost names.
 * refusal lets such a host through only when its exact lower-case host and port appear in the
 * deployment list. forLaunch builds that list from the launch configuration's server address and
 * ports, plus the development base address parsed by endpointOf.
 */
#include "web/KVRWebTargetPolicy.h"

#include <arpa/inet.h>

#include <algorithm>
#include <array>
#include <cctype>

#include "app/KVRConfig.h"

namespace {
std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Bytes are in network order, so a[0] is the first dotted number: 127.x.x.x, 169.254.x.x and
// 0.x.x.x count as local.
bool isLocalV4(const std::array<uint8_t, 4>& a) {
    return a[0] == 127                      // loopback
           || (a[0] == 169 && a[1] == 254)  // link-local
           || a[0] == 0;                    // "this network": 0.0.0.0 reaches this machine
}

std::optional<std::array<uint8_t, 4>> v4(const std::string& host) {
    in_addr a{};
    // Only a full dotted-quad literal parses here; anything else is left for the IPv6 and name
    // checks.
    if (::inet_pton(AF_INET, host.c_str(), &a) != 1) return std::nullopt;
    std::array<uint8_t, 4> out{};
    const auto* b = reinterpret_cast<const uint8_t*>(&a.s_addr);
    std::copy(b, b + 4, out.begin());
    return out;
}

// "scheme://host[:port][/...]" as a development base gives it; IPv6 in brackets.
std::optional<KVRWebTargetPolicy::Endpoint> endpointOf(std::string_view base) {
    const auto sep = base.find("://");
    if (sep == std::string_view::npos) return std::nullopt;
    const std::string scheme = lower(base.substr(0, sep));
    std::string_view rest = base.substr(sep + 3);
    rest = rest.substr(0, rest.find_first_of("/?#"));
    std::string_view host = rest, port;
    if (!rest.empty() && rest.front() == '[') {
        const auto close = rest.find(']');
        if (close == std::string_view::npos) return std::nullopt;
        host = rest.substr(1, close - 1);
        // A bracketed host takes a port only when ':' follows the ']' directly; "[::1]" alone
        // keeps the scheme default.
        if (close + 1 < rest.size() && rest[close + 1] == ':') port = rest.substr(close + 2);
    } else if (const auto colon = rest.rfind(':'); colon != std::string_view::npos) {
        host = rest.substr(0, colon);
        port = rest.substr(colon + 1);
    }
    if (host.empty()) return std::nullopt;
    int p = scheme == "https" ? 443 : 80;
    if (!port.empty()) {
        p = 0;
        for (char c : port) {
            // Any non-digit rejects the whole base, so "h:80a" gives no endpoint at all.
            if (!std::isdigit(static_cast<unsigned char>(c)) || p > 65535) return std::nullopt;
            p = p * 10 + (c - '0');
        }
    }
    return KVRWebTargetPolicy::Endpoint{lower(host), p};
}
}  // namespace

KVRWebTargetPolicy::KVRWebTargetPolicy(std::vector<Endpoint> deployment) : deployment_(std::move(deployment)) {
    // Lower-cased once here, so refusal can compare its lower-cased host with plain equality.
    for (auto& e : deployment_) e.host = lower(e.host);
}

KVRWebTargetPolicy KVRWebTargetPolicy::forLaunch(const KVRConfig* config, std::string_view httpBase) {
    std::vector<Endpoint> servers;
    if (config) {
        const std::string host = config->stringValue("SIP").value_or("");
        if (!host.empty()) {
            // The server host is trusted at both web ports. The main and file server ports are
            // added only when set within 1..65535.
            for (int port : {80, 443}) servers.push_back({host, port});
            for (const char* key : {"MSP", "FSP"}) {
                const int64_t port = config->integerValue(key);
                if (port > 0 && port <= 65535) servers.push_back({host, static_cast<int>(port)});
            }
        }
    }
    if (auto base = endpointOf(httpBase)) servers.push_back(*base);
    return KVRWebTargetPolicy(std::move(servers));
}

bool KVRWebTargetPolicy::isLocalHost(std::string_view hostView) {
    std::string host = lower(hostView);
    if (!host.empty() && host.back() == '.') host.pop_back();
    // The length test demands at least one label before ".localhost", so "a.localhost" counts but
    // the bare suffix does not.
    if (host == "localhost" || (host.size() > 10 && host.ends_with(".localhost"))) return true;
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    if (auto a = v4(host)) return isLocalV4(*a);
    in6_addr a6{};
    if (::inet_pton(AF_INET6, host.c_str(), &a6) != 1) return false;
    const uint8_t* b = a6.s6_addr;
    const bool zeroHead = std::all_of(b, b + 10, [](uint8_t x) { return x == 0; });
    if (zeroHead && b[10] == 0xff && b[11] == 0xff) return isLocalV4({b[12], b[13], b[14], b[15]});  // mapped
    const bool zeroUpTo15 = std::all_of(b, b + 15, [](uint8_t x) { return x == 0; });
    if (zeroUpTo15 && (b[15] == 0 || b[15] == 1)) return true;  // :: and ::1
    return b[0] == 0xfe && (b[1] & 0xc0) == 0x80;               // fe80::/10
}

std::optional<std::string> KVRWebTargetPolicy::refusal(std::string_view scheme, std::string_view host, int port) const {
    const std::string s = lower(scheme);
    if (s != "http" && s != "https") return "scheme \"" + s + "\" is not http(s)";
    if (!isLocalHost(host)) return std::nullopt;
    std::string h = lower(host);
    if (h.size() > 2 && h.front() == '[' && h.back() == ']') h = h.substr(1, h.size() - 2);
    for (const auto& e : deployment_) {
        if (e.host == h && e.port == port) return std::nullopt;
    }
    return "host " + h + " port " + std::to_string(port) + " is on this machine or its local link";
}
