// The host's screen update encoder. It keeps the screen as it was last sent
// and answers a poll with only what differs from it: headers naming each
// changed stretch of characters (and attributes, if the host sends them),
// then the stretches' values with groups of equal values sent as repeat runs.
//
// An update never grows beyond what the remote side keeps of one
// (UPDATE_MAX_BYTES from start to end byte, UPDATE_MAX_HEADERS headers): the
// stretches that do not fit stay unsent in the last-sent copy and go with the
// next poll.
#pragma once
#include <array>
#include <cstdint>

#include "common/link_protocol.h"
#include "common/module_context.h"
#include "common/module_serial.h"
#include "common/screen.h"
#include "host/send_queue.h"

namespace gvh {

class UpdateEncoder {
public:
    static constexpr int RUN_MIN = gv::LINK_RUN_MIN;
    // An update carries at most UPDATE_MAX_HEADERS stretches; one more tells
    // that some are left for the next poll, and finding stops there.
    static constexpr int MAX_STRETCHES = gv::UPDATE_MAX_HEADERS + 1;

    UpdateEncoder(gv::ModuleContext& pc, SendQueue& sender, const gv::Screen& screen)
        : pc_(pc), sender_(sender), screen_(screen) {}

    // The answer to a poll: hold byte, one update message, release byte.
    void update_send(uint16_t send_attributes);
    // Builds and sends one update message from the screen and the last-sent
    // copy, and brings that copy up to date for what it sent.
    void update_encode();
    // Sends the values of one stretch, literals and repeat runs.
    void run_data_send(uint16_t start, uint16_t length);
    void shadow_clear();

    std::array<uint8_t, gv::SCREEN_BYTES> current_screen{};
    std::array<uint8_t, gv::SCREEN_BYTES> shadow_screen{};
    uint16_t cursor_row = 1, cursor_col = 1;
    uint8_t update_checksum = 0;
    uint8_t pass = 0;
    uint16_t send_attributes = 0;

    // What the last update carried: its bytes from start through end byte,
    // its headers, and whether stretches were left for the next poll.
    int update_bytes = 0;
    int update_headers = 0;
    bool update_capped = false;

private:
    struct Stretch {
        uint16_t start;
        uint16_t length;
    };
    void send_add(uint8_t byte);
    void stretches_find(int first, int limit);
    // Bytes run_data_send would put on the line for this stretch.
    int run_data_size(uint16_t start, uint16_t length) const;

    gv::ModuleContext& pc_;
    SendQueue& sender_;
    const gv::Screen& screen_;
    std::array<Stretch, MAX_STRETCHES> stretches_{};
    int stretch_count_ = 0;
};

}  // namespace gvh
