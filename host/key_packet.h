// Key packets from the remote side and their injection into the host's BIOS
// keyboard buffer, where the foreground program reads them as typed keys.
//
// The bytes from a start byte on are collected, five at most. A packet whose
// checksum fails is not simply dropped: the collection gives up its start
// byte and whatever precedes the next start byte in it, and goes on from
// there. So a key whose packet carries the byte 2 (the 1 key, left Shift,
// Ctrl-B...) still arrives, and so does the packet after a lost byte.
#pragma once
#include <array>
#include <cstdint>

#include "common/module_context.h"
#include "common/screen.h"

namespace gvh {

class KeyReceiver {
public:
    KeyReceiver(gv::ModuleContext& pc, const gv::Screen& screen) : pc_(pc), screen_(screen) {}

    // A start byte while no packet is being collected.
    void key_packet_start();
    // Any byte while a packet is being collected.
    void key_packet_byte(uint8_t byte);
    // Puts key_packet into the BIOS keyboard buffer; a full buffer drops it.
    void key_inject();

    // Bytes collected so far, the start byte included: 0 between packets.
    uint16_t key_packet_state = 0;
    std::array<uint8_t, 3> key_packet{};  // character, scan code, shift state
    uint8_t key_checksum = 0;
    uint16_t keys_injected = 0;
    uint16_t keys_dropped_full = 0;

private:
    void payload_take(uint8_t byte);
    void resynchronise();

    gv::ModuleContext& pc_;
    const gv::Screen& screen_;
    std::array<uint8_t, 5> collection_{};
};

}  // namespace gvh
