// Receive framing of the host's bytes, and the key packets going the other
// way. serial_rx_byte runs inside the UART interrupt; the session loop reads
// what it leaves behind and changes it only with interrupts held off.
//
// Between updates the host sends single bytes: its hold when a poll reaches
// it, its release when the answer is out. An update runs from its start byte
// to its end byte and is followed by its checksum; it is collected into the
// receive ring for the decoder.
#pragma once
#include <cstdint>

#include "common/module_context.h"
#include "common/module_serial.h"

namespace gvr {

// States of the receive framing.
enum : uint16_t { RX_IDLE = 0, RX_IN_MESSAGE = 1, RX_AWAIT_CHECKSUM = 2, RX_COMPLETE = 3 };

constexpr uint16_t RECEIVE_RING_SIZE = 9000;
constexpr uint16_t KEY_QUEUE_SIZE = 15;

class LinkReceiver {
public:
    LinkReceiver(gv::ModuleContext& pc, gv::ModuleSerial& serial, uint16_t auto_repair)
        : pc_(pc), serial_(serial), auto_repair_(auto_repair) {}

    void serial_rx_byte(uint8_t b);
    bool release_spoilt() const;
    void receive_ring_reset();
    bool receive_ring_get(uint8_t& place);
    // The bytes next in the ring that lie in one piece, at most `most` of
    // them and leaving at least `keep` in it. They stay in the ring until
    // receive_ring_skip gives them up.
    const uint8_t* receive_ring_stretch(uint16_t most, uint16_t keep, uint16_t& length) const {
        uint16_t n = ring_count > keep ? uint16_t(ring_count - keep) : 0;
        const uint16_t to_end = uint16_t(RECEIVE_RING_SIZE - ring_read);
        if (n > to_end) n = to_end;
        if (n > most) n = most;
        length = n;
        return receive_ring + ring_read;
    }
    // Gives up the next `count` bytes, no more than the ring holds.
    void receive_ring_skip(uint16_t count) {
        const uint16_t to_end = uint16_t(RECEIVE_RING_SIZE - ring_read);
        ring_read = uint16_t(count < to_end ? ring_read + count : count - to_end);
        ring_count = uint16_t(ring_count - count);
    }
    void key_packet_send(uint8_t c, uint8_t s, uint8_t f);
    bool key_queue_add(uint8_t c, uint8_t s, uint8_t f);
    void key_queue_flush();
    // Sends a poll; from here on its answer is awaited.
    void poll_send();
    // Nothing of the last poll's answer has come: no hold, no update.
    bool poll_unanswered() const;
    // An update is being painted from the ring, and has been.
    void update_begun() { link_ready = 0; }
    void update_ended();

    uint16_t rx_state = RX_IDLE;
    uint8_t receive_ring[RECEIVE_RING_SIZE] = {};
    uint16_t ring_write = 0, ring_read = 0, ring_count = 0;
    uint8_t rx_checksum = 0;
    uint8_t rx_checksum_received = 0;
    uint16_t rx_message_length = 0;
    uint16_t host_hold = 0;
    uint16_t link_ready = 0;
    // A poll went out and the host's release byte for it has not come (nor
    // has the session given up waiting). An update painted after its release
    // and the next poll must not make the session ready before that poll's
    // hold byte is in (see update_ended).
    uint16_t poll_outstanding = 0;
    uint8_t key_queue[KEY_QUEUE_SIZE][3] = {};
    uint16_t key_queue_count = 0;
    // Raised (as a whole word) for every byte the host sends, so the session
    // can tell a silent line from a long update still coming in.
    uint16_t rx_byte_count = 0;
    // Updates completed, the count at the last hold byte, and whether a
    // release byte came without an update since that hold.
    uint16_t rx_update_count = 0;
    uint16_t hold_update_mark = 0;
    uint16_t rx_update_lost = 0;
    // Bytes received from a hold to its release (both counted), written
    // before rx_update_lost is raised: tells an empty lost update from one
    // that carried cells.
    uint16_t hold_byte_mark = 0;
    uint16_t rx_lost_span = 0;
    // The update count and byte count when the last poll went out.
    uint16_t poll_update_mark = 0;
    uint16_t poll_byte_mark = 0;
    // Set when a release byte sent queued keys: their effect is polled for
    // at once, as for a key sent straight away.
    uint16_t keys_flushed = 0;

private:
    gv::ModuleContext& pc_;
    gv::ModuleSerial& serial_;
    const uint16_t auto_repair_;
};

}  // namespace gvr
