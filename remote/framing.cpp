#include "remote/framing.h"

#include "common/link_protocol.h"
#include "remote/settings.h"

namespace gvr {

using namespace gv;

void LinkReceiver::receive_ring_reset() {
    ring_write = 0;
    ring_read = 0;
    ring_count = 0;
}

bool LinkReceiver::receive_ring_get(uint8_t& place) {
    if (ring_count == 0) return false;
    place = receive_ring[ring_read];
    ring_read = uint16_t(ring_read + 1 == RECEIVE_RING_SIZE ? 0 : ring_read + 1);
    --ring_count;
    return true;
}

void LinkReceiver::serial_rx_byte(uint8_t b) {
    ++rx_byte_count;
    if (rx_state == RX_IDLE && b == LINK_START) {
        receive_ring_reset();
        rx_checksum = LINK_START;
        rx_message_length = 0;
        rx_state = RX_IN_MESSAGE;
    }
    switch (rx_state) {
    case RX_IN_MESSAGE:
        // A full ring drops the byte, the end byte as well: such an update
        // never completes and the session has to start the reception over.
        if (ring_count >= RECEIVE_RING_SIZE) return;
        receive_ring[ring_write] = b;
        // The start byte is the checksum's starting value, not part of the XOR.
        if (rx_message_length != 0) rx_checksum = uint8_t(rx_checksum ^ b);
        ring_write = uint16_t(ring_write + 1 == RECEIVE_RING_SIZE ? 0 : ring_write + 1);
        ++ring_count;
        ++rx_message_length;
        if (b == LINK_END) rx_state = RX_AWAIT_CHECKSUM;
        return;
    case RX_AWAIT_CHECKSUM:
        rx_checksum_received = b;
        rx_state = RX_COMPLETE;
        ++rx_update_count;
        return;
    default:  // RX_IDLE without a start byte, or RX_COMPLETE
        if (b == LINK_HOLD) {
            host_hold = 1;
            hold_update_mark = rx_update_count;
            hold_byte_mark = rx_byte_count;
        } else if (b == LINK_RELEASE || release_spoilt()) {
            // The host sends one update between its hold and its release; if
            // none arrived, the session has to ask for the picture again.
            if (host_hold == 1 && rx_update_count == hold_update_mark) {
                rx_lost_span = uint16_t(rx_byte_count - hold_byte_mark);
                rx_update_lost = 1;
            }
            if (key_queue_count) keys_flushed = 1;
            key_queue_flush();
            host_hold = 0;
            poll_outstanding = 0;
            link_ready = 1;
        }
        return;
    }
}

// After its update the host sends nothing but its release: any other byte
// there is the release spoilt on the line. Taken as one, it spares the
// session the hold's time limit and a whole new picture (the update itself
// arrived). Only the paced repair reads the line so.
bool LinkReceiver::release_spoilt() const {
    return auto_repair_ == REPAIR_PACED && host_hold == 1 && rx_update_count != hold_update_mark;
}

// A poll already out whose hold byte has not come yet keeps the session
// waiting: ready now, it would send into the hold that answers it.
void LinkReceiver::update_ended() {
    if (poll_outstanding == 0 || host_hold == 1) link_ready = 1;
}

void LinkReceiver::key_packet_send(uint8_t c, uint8_t s, uint8_t f) {
    uint8_t check = uint8_t(c ^ s ^ f);
    serial_.serial_send(LINK_START);
    serial_.serial_send(c);
    serial_.serial_send(s);
    serial_.serial_send(f);
    serial_.serial_send(check);
}

bool LinkReceiver::key_queue_add(uint8_t c, uint8_t s, uint8_t f) {
    // The release byte empties the queue from inside the serial interrupt.
    pc_.disable();
    bool accepted = key_queue_count < KEY_QUEUE_SIZE;
    if (accepted) {
        key_queue[key_queue_count][0] = c;
        key_queue[key_queue_count][1] = s;
        key_queue[key_queue_count][2] = f;
        ++key_queue_count;
    }
    pc_.enable();
    return accepted;
}

void LinkReceiver::key_queue_flush() {
    for (uint16_t i = 0; i < key_queue_count; ++i)
        key_packet_send(key_queue[i][0], key_queue[i][1], key_queue[i][2]);
    key_queue_count = 0;
}

}  // namespace gvr
