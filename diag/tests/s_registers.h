// The S-register listing: S0 to S17 read one by one with their query
// commands while the modem's echo is off, listed in a box on the right half
// of the screen.
#pragma once
#include <cstdint>

#include "diag/serial/driver.h"

namespace diag {

class SRegisterListing {
public:
    SRegisterListing(Windows& windows, SerialDriver& serial) : windows_(windows), serial_(serial) {}

    static constexpr int S_REGISTER_COUNT = 18;
    static constexpr int REPLY_WAIT_ROUNDS = 1499;
    // After a reply: the line counts as quiet after this long without a
    // byte (more than a character time at 300 bps), waiting at most the
    // limit for a modem that keeps sending.
    static constexpr unsigned REPLY_QUIET_MS = 50;
    static constexpr unsigned REPLY_DRAIN_LIMIT_MS = 1000;

    void modem_echo_off();
    void modem_echo_on();
    int16_t query_s_register(const char* query);
    void s_register_listing();
    void reply_drain();

    // 1 when "ATE0" was the last echo command this listing sent.
    int16_t echo_is_off = 0;

private:
    Windows& windows_;
    SerialDriver& serial_;
};

}  // namespace diag
