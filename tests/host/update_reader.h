// Test helpers on the receiving side of the link: cuts the host's answers
// out of the bytes it sent and paints each update onto an image of the
// screen, the way the remote module reads them.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/link_protocol.h"

namespace gvtest {

using Image = std::array<uint8_t, gv::SCREEN_BYTES>;

struct UpdateHeader {
    int oset, len;
    uint8_t type;
};

struct Update {
    std::vector<uint8_t> bytes;  // start byte through checksum
    int row = 0, col = 0;
    std::vector<UpdateHeader> headers;
    bool checksum_ok = false;
    bool well_formed = false;
};

// Splits what the host sent into the updates between hold and release bytes.
std::vector<Update> updates_in(const std::vector<uint8_t>& line);
// Reads one message (start byte through checksum).
Update update_read(const std::vector<uint8_t>& message);
// Paints an update onto `image`; false when it does not parse.
bool update_apply(const Update& u, Image& image);

// An expected message: start, cursor, the header and data bytes given, the
// headers' end, the end byte and the checksum.
std::vector<uint8_t> message_of(int row, int col, const std::vector<uint8_t>& headers,
                                const std::vector<uint8_t>& data);
// 19, the message, 20.
std::vector<uint8_t> answer_of(int row, int col, const std::vector<uint8_t>& headers,
                               const std::vector<uint8_t>& data);

}  // namespace gvtest
