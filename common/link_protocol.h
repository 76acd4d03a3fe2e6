// The bytes the host and the remote module exchange over the serial line.
// The host answers a poll with LINK_HOLD, one update message and LINK_RELEASE;
// the remote side sends polls, reset requests and five-byte key packets.
#pragma once
#include <cstdint>

namespace gv {

constexpr uint8_t LINK_START = 2;         // first byte of an update and of a key packet
constexpr uint8_t LINK_END = 4;           // last byte of an update before its checksum
constexpr uint8_t LINK_POLL = 5;          // remote: send me an update
constexpr uint8_t LINK_RUN = 14;          // in update data: a repeat run follows
constexpr uint8_t LINK_HOLD = 19;         // host: busy, an update follows
constexpr uint8_t LINK_RELEASE = 20;      // host: listening again
constexpr uint8_t LINK_RESET = 25;        // remote: forget what you sent
constexpr uint8_t LINK_HEADERS_END = 29;  // ends the list of update headers

// Header types (msg_type).
constexpr uint8_t MSG_TYPE_CHARS = 'A';
constexpr uint8_t MSG_TYPE_ATTRS = 'B';

// Two-byte numbers: two digits in radix 25, each raised by 33, so that no
// byte of an offset, a length or a run count is below 33.
constexpr int PAIR_RADIX = 25;
constexpr int PAIR_BASE = 33;

// The text screen as sent: 80 x 25 cells of character then attribute.
constexpr int SCREEN_COLS = 80;
constexpr int SCREEN_ROWS = 25;
constexpr int SCREEN_CELLS = SCREEN_COLS * SCREEN_ROWS;
constexpr int SCREEN_BYTES = SCREEN_CELLS * 2;

// The fewest equal values the host sends as a run; fewer go as they are.
constexpr int LINK_RUN_MIN = 4;

// Bytes of one header and of one key packet.
constexpr int UPDATE_HEADER_BYTES = 5;
constexpr int KEY_PACKET_BYTES = 5;

// What the remote side keeps of one update: its bytes from the start byte
// through the end byte, and its headers. The host never sends more.
constexpr int UPDATE_MAX_BYTES = 9000;
constexpr int UPDATE_MAX_HEADERS = 700;

struct Pair {
    uint8_t first = 0;
    uint8_t second = 0;
    bool operator==(const Pair&) const = default;
};

// value is 0 to 3999 for everything the host sends.
constexpr Pair encode_pair(uint16_t value) {
    return Pair{uint8_t(value / PAIR_RADIX + PAIR_BASE), uint8_t(value % PAIR_RADIX + PAIR_BASE)};
}

// The receiver's reading, with unsigned bytes and 16-bit wrap, as the remote
// module computes it.
constexpr uint16_t decode_pair(uint8_t first, uint8_t second) {
    return uint16_t((first - PAIR_BASE) * PAIR_RADIX + (second - PAIR_BASE));
}

// No value in update data may go out as 4 (the end byte) or 14 (a run), so
// those, 0 and 255 are sent as 245, 244, 247 and 248. The four values that
// take their place are sent as they are and are read back as the escaped ones.
constexpr uint8_t link_escape(uint8_t value) {
    switch (value) {
    case 14: return 244;
    case 4: return 245;
    case 0: return 247;
    case 255: return 248;
    default: return value;
    }
}

constexpr uint8_t link_unescape(uint8_t byte) {
    switch (byte) {
    case 244: return 14;
    case 245: return 4;
    case 247: return 0;
    case 248: return 255;
    default: return byte;
    }
}

// Checksum byte of a key packet; the start byte is not in it.
constexpr uint8_t key_packet_checksum(uint8_t character, uint8_t scan, uint8_t shift) {
    return uint8_t(character ^ scan ^ shift);
}

}  // namespace gv
