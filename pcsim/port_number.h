// A TCP port number as the command line and the web view's requests write
// it: decimal digits and nothing else, 0 to 65535.
#pragma once
#include <cstdint>
#include <optional>
#include <string_view>

namespace pcsim {

inline std::optional<uint16_t> parse_port(std::string_view s) {
    if (s.empty()) return std::nullopt;
    unsigned v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + unsigned(c - '0');
        if (v > 65535) return std::nullopt;
    }
    return uint16_t(v);
}

}  // namespace pcsim
