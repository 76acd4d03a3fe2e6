/*
 * Assembles key packets byte by byte and puts each key whose checksum matches into the BIOS
 * keyboard buffer. key_packet_start must come first; after it, key_packet_state is both the number
 * of bytes held and the index for the next one. When a checksum fails, the held bytes are searched
 * for a later start byte, so a packet that began among them can still complete.
 */
#include "host/key_packet.h"

#include "common/link_protocol.h"

namespace gvh {

namespace {
constexpr uint16_t BDA = 0x40;
constexpr uint16_t KBD_FLAGS = 0x17;
constexpr uint16_t KBD_HEAD = 0x1A;
constexpr uint16_t KBD_TAIL = 0x1C;
constexpr uint8_t KBD_BUFFER_FIRST = 0x1E;
constexpr uint8_t KBD_BUFFER_LAST = 0x3C;
}  // namespace

void KeyReceiver::key_packet_start() {
    collection_[0] = gv::LINK_START;
    key_packet_state = 1;
}

// The packet's bytes after the start byte, in order: character, scan code,
// shift state, checksum.
void KeyReceiver::payload_take(uint8_t byte) {
    switch (key_packet_state) {
    // The first byte sets the checksum instead of joining it, which drops the previous packet's
    // value. The start byte is not counted: 0x41, 0x1E, 0x00 give 0x5F.
    case 2: key_packet[0] = byte; key_checksum = byte; break;
    case 3: key_packet[1] = byte; key_checksum ^= byte; break;
    case 4: key_packet[2] = byte; key_checksum ^= byte; break;
    default: break;
    }
}

void KeyReceiver::key_packet_byte(uint8_t byte) {
    collection_[key_packet_state] = byte;
    ++key_packet_state;
    if (key_packet_state < gv::KEY_PACKET_BYTES) {
        payload_take(byte);
        return;
    }
    if (byte == key_checksum) {
        key_packet_state = 0;
        key_inject();
        return;
    }
    resynchronise();
}

void KeyReceiver::resynchronise() {
    // The search skips index 0, the start byte that failed. If another is found at index 3, bytes
    // 3 and 4 move to 0 and 1, the state becomes 2 and byte 4 is taken as the character. If none
    // is found, the state stays 0.
    int next = 1;
    while (next < gv::KEY_PACKET_BYTES && collection_[next] != gv::LINK_START) ++next;
    key_packet_state = 0;
    for (int i = next; i < gv::KEY_PACKET_BYTES; ++i) {
        collection_[key_packet_state] = collection_[i];
        ++key_packet_state;
        payload_take(collection_[i]);
    }
}

void KeyReceiver::key_inject() {
    const uint8_t character = key_packet[0], scan = key_packet[1], shift = key_packet[2];

    // Interrupts stay off so that no keyboard interrupt moves the tail between reading it and
    // storing the key.
    pc_.disable();
    uint16_t saved_flags = pc_.peek(BDA, KBD_FLAGS);

    uint8_t tail = pc_.peekb(BDA, KBD_TAIL);
    uint8_t index = uint8_t(tail - KBD_BUFFER_FIRST);
    // Entries are two bytes and the buffer is a ring: tail 0x1E moves on to 0x20, and 0x3C wraps
    // to 0x1E.
    index = index >= KBD_BUFFER_LAST - KBD_BUFFER_FIRST ? 0 : uint8_t(index + 2);
    uint8_t new_tail = uint8_t(index + KBD_BUFFER_FIRST);
    // With 15 keys waiting the tail would meet the head and the BIOS would
    // see an empty buffer, losing all of them; the new key goes instead.
    if (new_tail == pc_.peekb(BDA, KBD_HEAD)) {
        pc_.enable();
        ++keys_dropped_full;
        return;
    }

    bool shifted = shift & 0x0F;
    if (shifted) {
        static const char letters[4][2] = {{'R', 'S'}, {'L', 'S'}, {'C', 'N'}, {'A', 'L'}};
        // The lowest set bit picks the letters, so 0x06 shows LS. The mask test above guarantees
        // that the loop ends.
        int bit = 0;
        while (!(shift & (1 << bit))) ++bit;
        pc_.pokeb(screen_.video_segment, 20, uint8_t(letters[bit][0]));
        pc_.pokeb(screen_.video_segment, 22, uint8_t(letters[bit][1]));
        pc_.poke(BDA, KBD_FLAGS, uint16_t(saved_flags | shift));
    }

    pc_.pokeb(BDA, tail, character);
    pc_.pokeb(BDA, uint8_t(tail + 1), scan);
    pc_.pokeb(BDA, KBD_TAIL, new_tail);
    pc_.enable();
    ++keys_injected;

    if (shifted) pc_.poke(BDA, KBD_FLAGS, saved_flags);
}

}  // namespace gvh
