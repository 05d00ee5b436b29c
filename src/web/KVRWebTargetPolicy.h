#pragma once
// Where an embedded web page may send requests. A shared page comes from another participant and is
// opened in every follower's client, so neither it nor anything it loads may reach this machine
// (loopback), the local link (link-local addresses, where routers and cloud metadata services answer),
// or any scheme but http and https. The deployment's own servers stay reachable even when they sit on
// such an address, as a development server on loopback does. Host names are judged as written: a
// name that resolves to a loopback address is not seen here.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class KVRConfig;

class KVRWebTargetPolicy {
public:
    struct Endpoint {
        std::string host;  // as in an address: lower case, IPv6 without brackets
        int port = 0;
    };
    explicit KVRWebTargetPolicy(std::vector<Endpoint> deployment = {});

    // The deployment of a launch: ServerIP at the web ports (80, 443), the main server port and the file
    // server port, and the host and port of `httpBase` (a development server's stored files) when given.
    static KVRWebTargetPolicy forLaunch(const KVRConfig* config, std::string_view httpBase);

    // Nothing when a request to scheme://host:port may go; otherwise why not, for the log. `port` is the
    // effective port (the scheme's default when the address names none).
    std::optional<std::string> refusal(std::string_view scheme, std::string_view host, int port) const;

    // Loopback, link-local or unspecified: an IPv4 or IPv6 literal in those ranges (IPv4-mapped too), or
    // the name localhost and names under it.
    static bool isLocalHost(std::string_view host);

    const std::vector<Endpoint>& deployment() const { return deployment_; }

private:
    std::vector<Endpoint> deployment_;
};
