/*
 * Draws 16 bytes from the kernel's random source and spells them as 32 hex digits, and checks a
 * presented token against the expected one without stopping at the first mismatch.
 */
#include "pcsim/web/token.h"

#include <sys/random.h>

#include <cerrno>
#include <stdexcept>

namespace pcsim::web {

std::string make_token() {
    unsigned char bytes[16];
    size_t got = 0;
    while (got < sizeof bytes) {
        // A call may deliver fewer bytes than asked or be interrupted by a signal, so the loop
        // asks again for the rest.
        ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) throw std::runtime_error("no random numbers for the web view's token");
        got += size_t(n);
    }
    static const char HEX[] = "0123456789abcdef";
    std::string t;
    for (unsigned char b : bytes) {
        t += HEX[b >> 4];
        t += HEX[b & 15];
    }
    return t;
}

bool token_equal(std::string_view given, std::string_view token) {
    if (token.empty()) return false;
    unsigned diff = unsigned(given.size() != token.size());
    for (size_t i = 0; i < token.size(); ++i) {
        unsigned char g = i < given.size() ? static_cast<unsigned char>(given[i]) : 0;
        diff |= unsigned(g ^ static_cast<unsigned char>(token[i]));
    }
    return diff == 0;
}

}  // namespace pcsim::web
