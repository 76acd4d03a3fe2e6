// S0 to S17 read one at a time. Replies are not parsed: with echo off and
// word results a query answers CR LF, three digits, CR LF, CR LF "OK" CR LF,
// so the digits stand at fixed places of the received text.
#include "diag/tests/s_registers.h"

namespace diag {

namespace {
struct SRegister {
    const char* query;
    const char* line;
};
constexpr SRegister S_REGISTERS[SRegisterListing::S_REGISTER_COUNT] = {
    {"ATS0?", "Answer on Ring      Register  0 = %3d"},
    {"ATS1?", "\r\nRing Count          Register  1 = %3d"},
    {"ATS2?", "\r\nEscape Character    Register  2 = %3d"},
    {"ATS3?", "\r\nCarriage Return     Register  3 = %3d"},
    {"ATS4?", "\r\nLine Feed Char      Register  4 = %3d"},
    {"ATS5?", "\r\nBackspace Char      Register  5 = %3d"},
    {"ATS6?", "\r\nWait For Dial Tone  Register  6 = %3d"},
    {"ATS7?", "\r\nWait For Carrier    Register  7 = %3d"},
    {"ATS8?", "\r\nPause for Comma     Register  8 = %3d"},
    {"ATS9?", "\r\nCarrier Detect Time Register  9 = %3d"},
    {"ATS10?", "\r\nCarrier Loss/Hangup Register 10 = %3d"},
    {"ATS11?", "\r\nTouch Tone Timing   Register 11 = %3d"},
    {"ATS12?", "\r\nEscape Guard Time   Register 12 = %3d"},
    {"ATS13?", "\r\nBit Mapped #1       Register 13 = %3d"},
    {"ATS14?", "\r\nBit Mapped #2       Register 14 = %3d"},
    {"ATS15?", "\r\nBit Mapped #3       Register 15 = %3d"},
    {"ATS16?", "\r\nSelf Test           Register 16 = %3d"},
    {"ATS17?", "\r\nBit Mapped #4       Register 17 = %3d"},
};

// Signed decimal: leading white space, one sign, digits up to the first
// non-digit; no digits read as 0.
int16_t decimal_value(const char* s) {
    while (*s == ' ' || (*s >= '\t' && *s <= '\r')) ++s;
    bool negative = false;
    if (*s == '+' || *s == '-') negative = *s++ == '-';
    int value = 0;
    while (*s >= '0' && *s <= '9') value = value * 10 + (*s++ - '0');
    return int16_t(negative ? -value : value);
}
}  // namespace

// The wait above ends as soon as 13 characters are in, which is the whole
// reply only when the modem does not echo. Whatever is still on its way
// (the rest of a longer reply) must not land in front of the next query's
// reply, where its digits would be read as the next register's value.
void SRegisterListing::reply_drain() {
    uint16_t seen = serial_.rx_position();
    unsigned quiet = 0;
    for (unsigned waited = 0; quiet < REPLY_QUIET_MS && waited < REPLY_DRAIN_LIMIT_MS; ++waited) {
        serial_.pause(1);
        if (serial_.rx_position() != seen) {
            seen = serial_.rx_position();
            quiet = 0;
        } else {
            ++quiet;
        }
    }
}

void SRegisterListing::modem_echo_off() {
    serial_.modem_send_command("ATE0");
    echo_is_off = 1;
    serial_.pause(1000);
    serial_.rxq_reset(SerialDriver::RX_SIZE);
}

void SRegisterListing::modem_echo_on() {
    serial_.modem_send_command("ATE1");
    echo_is_off = 0;
    serial_.pause(1000);
    serial_.rxq_reset(SerialDriver::RX_SIZE);
}

int16_t SRegisterListing::query_s_register(const char* query) {
    char digits[5] = {};
    int16_t was_off = echo_is_off;
    if (was_off == 0) modem_echo_off();
    serial_.rxq_reset(SerialDriver::RX_SIZE);
    serial_.modem_send_command(query);
    for (int round = 0; round < REPLY_WAIT_ROUNDS; ++round) {
        serial_.pause(1);
        if (serial_.rx_text_length() > 12) break;
    }
    reply_drain();
    serial_.rxq_flush();
    const uint8_t* reply = serial_.rx_text();
    digits[0] = char(reply[2]);
    digits[1] = char(reply[3]);
    digits[2] = char(reply[4]);
    if (was_off == 0) modem_echo_on();
    return decimal_value(digits);
}

void SRegisterListing::s_register_listing() {
    pc::Conio& c = windows_.con();
    int16_t was_off = echo_is_off;
    modem_echo_off();
    windows_.frame_window(40, 2, 79, 22, WHITE, RED, 0, "S - Register Values", WHITE, RED, 0);
    c.cursor_goto(1, 1);
    for (const SRegister& s : S_REGISTERS) {
        int16_t value = query_s_register(s.query);
        c.put_format(s.line, value);
    }
    if (was_off == 0) modem_echo_on();
    // Keys typed while the modem was being read are not an answer.
    windows_.kbd_flush();
    c.put_string("\r\n      PRESS ANY KEY TO CONTINUE");
    windows_.key_wait();
    windows_.colors_normal();
}

}  // namespace diag
