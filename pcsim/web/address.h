// Where the web view listens, and which requests name it. The page and its
// WebSocket answer only to the address they were served from: a Host header
// naming anything else is a name some other site made point at this machine,
// and an Origin other than our own is a page of another site, open in the
// same browser, trying to type on the PC.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pcsim::web {

struct WebAddress {
    std::string host = "127.0.0.1";  // an IP literal (IPv6 without brackets) or "localhost"
    uint16_t port = 0;               // 0: any free port
};

// "[ADDR:]PORT", ADDR an IPv4 literal, a bracketed IPv6 literal or
// "localhost". Throws std::invalid_argument with a message for the user.
WebAddress parse_web_address(std::string_view text);

// "127.0.0.1:8080", "[::1]:8080": host and port as a URL writes them.
std::string url_authority(const std::string& ip, uint16_t port);

// A host and port as a Host header or an origin writes them; the port is 80
// when none is written. Returns nullopt for anything malformed.
struct Authority {
    std::string host;  // lower case; IPv6 without brackets
    uint16_t port = 80;
    bool operator==(const Authority&) const = default;
};
std::optional<Authority> parse_authority(std::string_view text);

class HostCheck {
public:
    // `bound_ip` is the address the listener has (an IP literal, no
    // brackets), `port` its port.
    HostCheck(const std::string& bound_ip, uint16_t port);
    // True when a Host header names this listener.
    bool host_ok(std::string_view host_header) const;
    // True when a WebSocket upgrade comes from a page this listener served:
    // its Origin is "http://" plus the (valid) Host it was sent to.
    bool origin_ok(std::string_view origin, std::string_view host_header) const;

private:
    std::string ip_;
    uint16_t port_;
    bool loopback_ = false, wildcard_ = false;
};

}  // namespace pcsim::web
