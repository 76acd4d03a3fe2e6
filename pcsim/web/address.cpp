/*
 * Turns address text into a host and port that compare as plain values, and tests request headers
 * against the listener's own. parse_web_address reads what a user asked for and throws on bad
 * text, while parse_authority reads header text and answers nullopt. HostCheck works out the
 * listener's canonical address and its loopback and wildcard flags once, when built. origin_ok
 * builds on host_ok, and both send header text through parse_authority, so differences of case or
 * IPv6 spelling are gone before hosts are compared.
 */
#include "pcsim/web/address.h"

#include <arpa/inet.h>

#include <cctype>
#include <stdexcept>

#include "pcsim/port_number.h"

namespace pcsim::web {

namespace {

bool is_ipv4(const std::string& s) {
    in_addr a;
    return ::inet_pton(AF_INET, s.c_str(), &a) == 1;
}

bool is_ipv6(const std::string& s) {
    in6_addr a;
    return ::inet_pton(AF_INET6, s.c_str(), &a) == 1;
}

std::string lower(std::string_view s) {
    std::string out(s);
    for (auto& c : out) c = char(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// The canonical text of an IP literal, so that "::0:1" and "::1" compare equal.
std::string canonical_ip(const std::string& s) {
    // INET6_ADDRSTRLEN covers the longer of the two forms, so one buffer serves both. Text that is
    // no IP literal comes back unchanged, which lets names such as "localhost" through.
    char buf[INET6_ADDRSTRLEN];
    in_addr a4;
    in6_addr a6;
    if (::inet_pton(AF_INET, s.c_str(), &a4) == 1) return ::inet_ntop(AF_INET, &a4, buf, sizeof buf);
    if (::inet_pton(AF_INET6, s.c_str(), &a6) == 1) return ::inet_ntop(AF_INET6, &a6, buf, sizeof buf);
    return s;
}

}  // namespace

WebAddress parse_web_address(std::string_view text) {
    WebAddress a;
    std::string_view port = text;
    if (!text.empty() && text.front() == '[') {
        size_t close = text.find(']');
        // The length test must precede the index. In "[::1]:8080" the bracket closes at 4, so the
        // host is the 3 characters from 1 and the port starts at 6.
        if (close == std::string_view::npos || close + 1 >= text.size() || text[close + 1] != ':')
            throw std::invalid_argument("'" + std::string(text) + "' is not [IPV6]:PORT");
        a.host = std::string(text.substr(1, close - 1));
        if (!is_ipv6(a.host)) throw std::invalid_argument("'" + a.host + "' is not an IPv6 address");
        port = text.substr(close + 2);
    } else if (size_t colon = text.rfind(':'); colon != std::string_view::npos) {
        // A bare "8080" has no colon and skips this branch, keeping the default host. ":8080"
        // gives an empty host, which is_ipv4 refuses.
        a.host = std::string(text.substr(0, colon));
        port = text.substr(colon + 1);
        if (lower(a.host) == "localhost") a.host = "localhost";
        else if (!is_ipv4(a.host))
            throw std::invalid_argument("'" + a.host + "' is not an IPv4 address (write IPv6 as [ADDR]:PORT)");
    }
    auto p = parse_port(port);
    if (!p) throw std::invalid_argument("'" + std::string(port) + "' is not a port number (0 to 65535)");
    a.port = *p;
    return a;
}

std::string url_authority(const std::string& ip, uint16_t port) {
    bool v6 = ip.find(':') != std::string::npos;
    return (v6 ? "[" + ip + "]" : ip) + ":" + std::to_string(port);
}

std::optional<Authority> parse_authority(std::string_view text) {
    Authority a;
    std::string_view port;
    if (!text.empty() && text.front() == '[') {
        size_t close = text.find(']');
        if (close == std::string_view::npos) return std::nullopt;
        a.host = std::string(text.substr(1, close - 1));
        if (!is_ipv6(a.host)) return std::nullopt;
        std::string_view rest = text.substr(close + 1);
        if (!rest.empty()) {
            if (rest.front() != ':') return std::nullopt;
            port = rest.substr(1);
            if (port.empty()) return std::nullopt;
        }
    } else {
        // The first colon splits here, so an unbracketed "::1" leaves an empty host and is refused
        // below.
        size_t colon = text.find(':');
        a.host = std::string(text.substr(0, colon));
        if (colon != std::string_view::npos) {
            port = text.substr(colon + 1);
            if (port.empty()) return std::nullopt;
        }
        if (a.host.empty()) return std::nullopt;
        for (char c : a.host)
            if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-') return std::nullopt;
    }
    // Empty now means that no port was written, since a bare trailing colon has already returned;
    // the default of 80 then stands.
    if (!port.empty()) {
        auto p = parse_port(port);
        if (!p) return std::nullopt;
        a.port = *p;
    }
    a.host = canonical_ip(lower(a.host));
    return a;
}

HostCheck::HostCheck(const std::string& bound_ip, uint16_t port) : ip_(canonical_ip(bound_ip)), port_(port) {
    // These tests rely on the canonical text: "0:0:0:0:0:0:0:1" has become "::1" by now.
    loopback_ = ip_.starts_with("127.") || ip_ == "::1" || ip_ == "::ffff:127.0.0.1";
    wildcard_ = ip_ == "0.0.0.0" || ip_ == "::";
}

bool HostCheck::host_ok(std::string_view host_header) const {
    auto a = parse_authority(host_header);
    // A header without a port counts as port 80, so it matches only a listener on 80.
    if (!a || a->port != port_) return false;
    if (a->host == ip_) return true;
    if (loopback_ && a->host == "localhost") return true;
    // Listening on every address, any of this machine's addresses may be
    // the one used; a name is still refused, since any site can make a name
    // point here.
    return wildcard_ && (is_ipv4(a->host) || is_ipv6(a->host));
}

bool HostCheck::origin_ok(std::string_view origin, std::string_view host_header) const {
    constexpr std::string_view SCHEME = "http://";
    if (origin.size() <= SCHEME.size() || lower(origin.substr(0, SCHEME.size())) != SCHEME) return false;
    auto from = parse_authority(origin.substr(SCHEME.size()));
    auto to = parse_authority(host_header);
    return from && to && *from == *to && host_ok(host_header);
}

}  // namespace pcsim::web
