// Key packets arriving at the host and the keys they put into its BIOS
// keyboard buffer.
#include <gtest/gtest.h>

#include "host_rig.h"
#include "update_reader.h"

namespace gvtest {
namespace {

using Bytes = std::vector<uint8_t>;
using Key = std::pair<uint8_t, uint8_t>;  // character, scan code

Bytes packet(uint8_t ch, uint8_t scan, uint8_t shift) { return {2, ch, scan, shift, uint8_t(ch ^ scan ^ shift)}; }
Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

struct KeyRig : HostRig {
    KeyRig() {
        m.mem().wr16(pc::Memory::linear(0x40, 0x17), 0x0120);  // Num Lock, and a bit in the second byte
        put(0, 10, '.', 7);
        put(0, 11, '.', 7);
    }
    void receive(const Bytes& bytes) {
        run([&] {
            for (uint8_t b : bytes) g.host_rx_dispatch(b);
        });
    }
    std::vector<Key> buffer() {
        std::vector<Key> keys;
        uint16_t head = m.mem().rd16(pc::Memory::linear(0x40, 0x1A));
        uint16_t tail = m.mem().rd16(pc::Memory::linear(0x40, 0x1C));
        while (head != tail) {
            keys.push_back({m.mem().rd8(pc::Memory::linear(0x40, head)), m.mem().rd8(pc::Memory::linear(0x40, head + 1))});
            head = head == 0x3C ? 0x1E : uint16_t(head + 2);
        }
        return keys;
    }
    std::string indicator() { return {char(m.video().char_at(0, 10)), char(m.video().char_at(0, 11))}; }
    uint16_t flags() { return m.mem().rd16(pc::Memory::linear(0x40, 0x17)); }
};

TEST(KeyPackets, WhatEachPacketPutsIntoTheBuffer) {
    struct Case {
        const char* name;
        Bytes bytes;
        std::vector<Key> keys;
        const char* indicator;
    } cases[] = {
        {"plain key with Num Lock", {2, 97, 30, 32, 95}, {{97, 30}}, ".."},
        {"extended key F1", {2, 0, 59, 0, 59}, {{0, 59}}, ".."},
        {"right Shift", packet('A', 30, 1), {{'A', 30}}, "RS"},
        {"Ctrl and Alt", packet(0, 30, 12), {{0, 30}}, "CN"},
        {"left Shift with Num Lock", packet('A', 30, 34), {{'A', 30}}, "LS"},
        {"Alt", packet(0, 45, 8), {{0, 45}}, "AL"},
        // Packets that carry the start byte's value after their start byte.
        {"the 1 key (make code 2)", packet('1', 2, 0), {{'1', 2}}, ".."},
        {"left Shift, no lock", packet('A', 30, 2), {{'A', 30}}, "LS"},
        {"Ctrl-B", packet(2, 48, 4), {{2, 48}}, "CN"},
        {"checksum 2", packet(97, 30, 125), {{97, 30}}, "RS"},
        {"bad checksum", {2, 97, 30, 32, 96}, {}, ".."},
        {"bad checksum with a shift", {2, 65, 30, 1, 0}, {}, ".."},
        {"start byte as the third byte", cat({{2, 97}, packet(98, 48, 0)}), {{98, 48}}, ".."},
        {"a byte lost, then a whole packet", cat({{2, 97, 30, 95}, packet(98, 48, 0)}), {{98, 48}}, ".."},
        {"poll and reset inside a packet", packet(5, 25, 0), {{5, 25}}, ".."},
        {"bytes outside a packet", {97, 30, 0, 200}, {}, ".."},
        {"two packets in a row", cat({packet('a', 30, 32), packet('b', 48, 32)}), {{'a', 30}, {'b', 48}}, ".."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        KeyRig k;
        k.receive(c.bytes);
        EXPECT_EQ(k.buffer(), c.keys);
        EXPECT_EQ(k.indicator(), c.indicator);
        EXPECT_EQ(k.flags(), 0x0120);  // as before the injection, also with a shift
        EXPECT_TRUE(k.uart.sent.empty());
        EXPECT_EQ(k.g.keys.key_packet_state, 0);
    }
}

// A poll or reset request is a command only between packets.
TEST(KeyPackets, PollAndResetInsideAnIncompletePacketAreNotCommands) {
    KeyRig k;
    k.receive({2, 97, gv::LINK_POLL, gv::LINK_RESET});
    EXPECT_TRUE(k.uart.sent.empty());
    EXPECT_EQ(k.g.keys.key_packet_state, 4);
    k.receive({2});  // completes the packet with a wrong checksum; a new one may follow
    EXPECT_TRUE(k.buffer().empty());
    Bytes z = packet('z', 44, 0);
    k.receive(Bytes(z.begin() + 1, z.end()));
    EXPECT_EQ(k.buffer(), (std::vector<Key>{{'z', 44}}));
    k.receive({gv::LINK_POLL});
    EXPECT_EQ(updates_in(k.uart.sent).size(), 1u);
}

// The received shift bits are in the flag byte for the moment the key goes
// in: an interrupt taken as soon as the injection enables interrupts sees
// them, and the flags are back to their own values afterwards.
TEST(KeyPackets, ShiftBitsAreSetWhileTheKeyGoesIn) {
    KeyRig k;
    uint16_t seen = 0;
    pc::FarPtr clock{0x0000, 0x9000};
    k.m.bind(clock, [&](pc::Regs&) { seen = k.m.mem().rd16(pc::Memory::linear(0x40, 0x17)); }, "clock");
    k.m.set_vector(0x1C, clock);
    k.run([&] {
        k.g.disable();
        k.m.raise_irq(0);  // a tick waiting for interrupts to come back on
        for (uint8_t b : packet('A', 30, 0x06)) k.g.host_rx_dispatch(b);
    });
    EXPECT_EQ(seen, 0x0126);
    EXPECT_EQ(k.flags(), 0x0120);
    EXPECT_EQ(k.indicator(), "LS");
}

TEST(KeyPackets, TailWrapsAfterTheLastEntry) {
    KeyRig k;
    k.m.mem().wr16(pc::Memory::linear(0x40, 0x1A), 0x3C);
    k.m.mem().wr16(pc::Memory::linear(0x40, 0x1C), 0x3C);
    k.receive(packet(97, 30, 32));
    EXPECT_EQ(k.m.mem().rd8(pc::Memory::linear(0x40, 0x3C)), 97);
    EXPECT_EQ(k.m.mem().rd8(pc::Memory::linear(0x40, 0x3D)), 30);
    EXPECT_EQ(k.m.mem().rd16(pc::Memory::linear(0x40, 0x1C)), 0x1E);
}

// With 15 keys waiting the buffer is full; a 16th would make it look empty.
TEST(KeyPackets, FullBufferDropsTheNewKeyAndKeepsTheOthers) {
    KeyRig k;
    for (int i = 0; i < 15; ++i) k.receive(packet(uint8_t('a' + i), uint8_t(16 + i), 32));
    ASSERT_EQ(k.buffer().size(), 15u);
    auto before = k.buffer();
    auto bda_before = k.m.mem().rd16(pc::Memory::linear(0x40, 0x1C));
    auto screen_before = k.screen();
    k.receive(packet('Z', 44, 1));
    EXPECT_EQ(k.buffer(), before);
    EXPECT_EQ(k.m.mem().rd16(pc::Memory::linear(0x40, 0x1C)), bda_before);
    EXPECT_EQ(k.screen(), screen_before);
    EXPECT_EQ(k.flags(), 0x0120);
    // Once the foreground has read a key there is room again.
    k.run([&] {
        pc::Regs r;
        r.ah = 0;
        k.g.int86(0x16, r);
    });
    k.receive(packet('Z', 44, 0));
    EXPECT_EQ(k.buffer().back(), (Key{'Z', 44}));
}

TEST(Dispatch, ResetThenPollGivesTheWholeScreen) {
    KeyRig k;
    k.fill(' ', 7);
    k.receive({gv::LINK_POLL});
    k.receive({gv::LINK_POLL});
    ASSERT_EQ(updates_in(k.uart.sent).back().headers.size(), 0u);
    k.uart.sent.clear();
    k.receive({gv::LINK_RESET, gv::LINK_POLL});
    auto ups = updates_in(k.uart.sent);
    ASSERT_EQ(ups.size(), 1u);
    ASSERT_EQ(ups[0].headers.size(), 1u);  // characters only by default
    EXPECT_EQ(ups[0].headers[0].oset, 0);
    EXPECT_EQ(ups[0].headers[0].len, 2000);
}

}  // namespace
}  // namespace gvtest
