// GVH as a user runs it: loaded from the DOS prompt, answering a remote
// end on COM1, and controlled by second runs.
#include <gtest/gtest.h>

#include "host_pc.h"
#include "pcsim/programs.h"
#include "platform/bios.h"
#include "platform/keyboard.h"
#include "platform/pic8259.h"
#include "platform/pit.h"
#include "platform/uart8250.h"
#include "tests/e2e/programs.h"
#include "update_reader.h"

namespace gvtest {
namespace {

using Bytes = std::vector<uint8_t>;

bool points_into(pc::FarPtr p, uint16_t first_seg, uint32_t paragraphs) {
    uint32_t lin = p.linear(), lo = uint32_t(first_seg) * 16;
    return !p.is_null() && lin >= lo && lin < lo + paragraphs * 16;
}

std::string message_row(HostPc& h) { return h.row(17); }
bool message_is(HostPc& h, const char* text) {
    std::string t(text);
    if (message_row(h).substr(0, t.size()) != t) return false;
    for (size_t c = 0; c < t.size(); ++c)
        if (h.m.video().attr_at(17, int(c)) != 0x70) return false;
    return true;
}

TEST(GvhProgram, FirstLoad) {
    HostPc h;
    Ivt before = h.ivt();
    EXPECT_EQ(h.gvh(LOAD_LINE), 0);
    EXPECT_EQ(h.dos.last_exit_type(), pc::Dos::EXIT_RESIDENT);
    EXPECT_TRUE(message_is(h, gvh::HOST_MSG_LOADED)) << message_row(h);

    gvh::Gvh& g = h.resident();
    uint16_t psp = g.resident.own_psp;
    ASSERT_TRUE(h.dos.is_resident(psp));
    // Exactly 2000 paragraphs stay, counted from the PSP.
    bool found = false;
    for (const auto& b : h.dos.mcb_chain())
        if (b.seg + 1 == psp) {
            EXPECT_EQ(b.size, 2000);
            found = true;
        }
    EXPECT_TRUE(found);
    EXPECT_EQ(h.dos.mcb_check(), "");

    struct { uint8_t vector; const char* handler; } hooks[] = {
        {0x28, "idle_pass_isr"}, {0x13, "disk_busy_isr"}, {0x09, "keyboard_pass_isr"},
        {0x60, "presence_isr"}, {0x62, "resident_control_isr"}, {0x0C, "serial_isr"}};
    for (auto k : hooks) {
        SCOPED_TRACE(k.handler);
        pc::FarPtr v = h.m.vector(k.vector);
        EXPECT_TRUE(points_into(v, psp, 2000));
        EXPECT_EQ(h.m.bound_name(v), k.handler);
    }
    EXPECT_EQ(g.resident.previous(0x09), before[0x09]);
    EXPECT_EQ(g.resident.previous(0x13), before[0x13]);
    EXPECT_EQ(g.resident.previous(0x28), before[0x28]);

    // The keyboard still types through the pass-through hook.
    h.m.keyboard().type_text("a");
    h.m.run_for(200 * pc::MS);
    EXPECT_TRUE(h.m.bios().key_available());

    // Polls are answered.
    h.remote_sends({gv::LINK_RESET, gv::LINK_POLL});
    auto ups = updates_in(h.remote.received);
    ASSERT_EQ(ups.size(), 1u);
    EXPECT_TRUE(ups[0].checksum_ok);
    Image remote{};
    ASSERT_TRUE(update_apply(ups[0], remote));
    EXPECT_EQ(remote, h.m.video().raw());
}

// The worked examples of the link, from GVH's screen through the UART, as
// the line monitor sees them.
TEST(GvhProgram, WorkedExamplesOnTheLine) {
    // Nothing changed, cursor top left.
    {
        HostPc h;
        h.gvh("96 1 2400 N 8 1 0");
        h.m.mem().fill(pc::Memory::linear(0xB800, 0), 0, 4000);
        h.m.mem().wr16(pc::Memory::linear(0x40, 0x50), 0);
        h.remote_sends({gv::LINK_POLL});
        EXPECT_EQ(h.line_from_host(), (Bytes{19, 2, 33, 33, 29, 4, 27, 20}));
    }
    // Characters only: row 2 became spaces, cursor on row 2.
    {
        HostPc h;
        h.gvh("96 1 2400 N 8 1 0");
        for (uint16_t o = 0; o < 4000; o += 2) h.m.mem().wr8(pc::Memory::linear(0xB800, o), 'x');
        h.remote_sends({gv::LINK_POLL});
        for (uint16_t c = 0; c < 80; ++c) h.m.mem().wr8(pc::Memory::linear(0xB800, uint16_t(160 + 2 * c)), ' ');
        h.m.mem().wr16(pc::Memory::linear(0x40, 0x50), 0x0100);
        h.monitor.clear();
        h.remote_sends({gv::LINK_POLL});
        EXPECT_EQ(h.line_from_host(), (Bytes{19, 2, 34, 33, 39, 43, 36, 38, 65, 29, 14, 36, 38, 32, 4, 123, 20}));
    }
    // Characters and attributes: only the top left cell became "x" on 7.
    {
        HostPc h;
        h.gvh(LOAD_LINE);
        h.m.mem().fill(pc::Memory::linear(0xB800, 0), 0, 4000);
        h.m.mem().wr8(pc::Memory::linear(0xB800, 0), 'x');
        h.m.mem().wr8(pc::Memory::linear(0xB800, 1), 7);
        h.m.mem().wr16(pc::Memory::linear(0x40, 0x50), 0);
        h.remote_sends({gv::LINK_RESET, gv::LINK_POLL});
        EXPECT_EQ(h.line_from_host(),
                  (Bytes{19, 2, 33, 33, 33, 33, 33, 34, 65, 33, 34, 33, 34, 66, 29, 120, 7, 4, 100, 20}));
    }
    // The key packet for "a" with Num Lock on.
    {
        HostPc h;
        h.gvh(LOAD_LINE);
        h.remote_sends({2, 97, 30, 32, 95});
        EXPECT_TRUE(h.line_from_host().empty());
        EXPECT_EQ(h.monitor.bytes("host", 1, false), (Bytes{2, 97, 30, 32, 95}));
        ASSERT_TRUE(h.m.bios().key_available());
        EXPECT_EQ(h.m.bios().key_peek(), 0x1E61);
    }
}

// Another resident program's work in DOS's idle call, with interrupts off,
// keeps the UART's interrupt waiting for a while, but well inside one
// character time: a key packet that begins to arrive meanwhile still goes
// into the keyboard buffer whole, at any moment after the timer's tick that
// woke the waiting foreground program.
TEST(GvhProgram, KeyPacketsArrivingDuringTheIdleCall) {
    HostPc h;
    h.remote.fmt = pc::CharFormat{12, 0x03};  // 9600 bps, 8N1
    ASSERT_EQ(h.gvh("96 1 9600 N 8 1 1"), 0);
    const pc::FarPtr idle_work{0x0100, 0x9000}, previous = h.m.vector(0x28);
    h.m.bind(idle_work, [&](pc::Regs& r) {
        for (int i = 0; i < 300; ++i) h.m.in(0x21);
        h.m.call_as_interrupt(previous, r, 0x28);
    }, "idle work");
    h.m.set_vector(0x28, idle_work);
    std::string read;
    h.m.start([&] {
        for (;;) {
            pc::Regs r;
            r.ah = 0x08;  // a key through DOS, which idles while there is none
            h.m.int86(0x21, r);
            read += char(r.al);
        }
    });
    std::string typed;
    const pc::Nanos char_time = h.remote.fmt.char_time();
    for (int i = 0; i < 20; ++i) {
        // The packet's first byte is complete i x 25 us after the tick.
        const int64_t tick = int64_t((__int128)h.m.now() * pc::Pit::INPUT_HZ / (pc::Pit::DIVISOR * pc::SEC)) + 2;
        h.m.run_until(pc::Pit::tick_time(tick) + i * 25 * pc::US - char_time);
        const uint8_t c = uint8_t('a' + i);
        h.remote.send({2, c, 0x1E, 0x20, uint8_t(c ^ 0x1E ^ 0x20)});
        typed += char(c);
    }
    h.m.run_for(200 * pc::MS);
    EXPECT_EQ(read, typed);
    EXPECT_TRUE(h.m.faults().empty());
}

TEST(GvhProgram, SerialLineAsProgrammed) {
    struct Case {
        const char* tail;
        int com;
        uint8_t lcr;
        uint16_t divisor;
    } cases[] = {
        {"96 1 2400 N 8 1 1", 1, 0x03, 48},
        {"96 2 300 even 7 1 1", 2, 0x1A, 384},
        {"96 0 19200 o 7 2 1", 2, 0x0E, 6},
        {"96 COM1 9600 n 8 1 1", 2, 0x03, 12},
        {"96 1 38400 N 8 1 1", 1, 0x03, 3},
        {"96 1 57600 N 8 1 1", 1, 0x03, 2},
        {"96 1 115200 N 8 1 1", 1, 0x03, 1},
    };
    for (auto c : cases) {
        SCOPED_TRACE(c.tail);
        HostPc h;
        h.gvh(c.tail);
        pc::Uart8250& u = *h.com->uart(c.com);
        EXPECT_EQ(u.peek(pc::Uart8250::LCR), c.lcr);
        EXPECT_EQ(h.resident().serial.divisor, c.divisor);
        EXPECT_EQ(u.peek(pc::Uart8250::MCR) & 0x0B, 0x0B);
        EXPECT_EQ(h.m.bound_name(h.m.vector(c.com == 1 ? 0x0C : 0x0B)), "serial_isr");
        EXPECT_EQ(h.m.pic().imr() & (c.com == 1 ? 0x10 : 0x08), 0);
    }
}

// Only 1 sends attributes; anything else is characters only.
TEST(GvhProgram, AttributeFlag) {
    struct { const char* flag; bool attributes; } cases[] = {{"1", true}, {"0", false}, {"2", false}, {"-1", false}, {"+1", true}};
    for (auto c : cases) {
        SCOPED_TRACE(c.flag);
        HostPc h;
        h.gvh(std::string("96 1 2400 N 8 1 ") + c.flag);
        h.remote_sends({gv::LINK_POLL});
        h.m.mem().wr8(pc::Memory::linear(0xB800, 1), 0x4E);  // a colour change alone
        h.remote.received.clear();
        h.remote_sends({gv::LINK_POLL});
        auto ups = updates_in(h.remote.received);
        ASSERT_EQ(ups.size(), 1u);
        EXPECT_EQ(ups[0].headers.size(), c.attributes ? 1u : 0u);
    }
}

// Second runs while a copy is resident.
TEST(GvhProgram, SecondRuns) {
    struct Case {
        const char* tail;
        uint16_t suspended_after;
        const char* message;  // nullptr: the screen is left alone
        bool unloaded;
    } cases[] = {
        {"s", 1, nullptr, false},
        {"S", 1, nullptr, false},
        {"", 0, nullptr, false},
        {"x", 0, gvh::HOST_MSG_ALREADY_LOADED, false},
        {LOAD_LINE, 0, gvh::HOST_MSG_ALREADY_LOADED, false},
        {"t", 0, nullptr, true},
        {"Terminate", 0, nullptr, true},
    };
    for (auto c : cases) {
        SCOPED_TRACE(c.tail);
        HostPc h;
        h.gvh(LOAD_LINE);
        uint16_t psp = h.resident().resident.own_psp;
        h.m.mem().fill(pc::Memory::linear(0xB800, 17 * 160), 0, 160);
        auto row_before = message_row(h);
        h.gvh(c.tail);
        if (c.message) {
            EXPECT_TRUE(message_is(h, c.message)) << message_row(h);
        } else {
            EXPECT_EQ(message_row(h), row_before);
        }
        // An unloaded copy's program object is gone with its memory.
        EXPECT_EQ(h.dos.is_resident(psp), !c.unloaded);
        if (!c.unloaded) {
            EXPECT_EQ(h.resident().resident.suspended, c.suspended_after);
        }
    }
    // Suspend and resume change nothing the remote side sees.
    HostPc h;
    h.gvh(LOAD_LINE);
    h.gvh("S");
    h.gvh("r");
    EXPECT_EQ(h.resident().resident.suspended, 0);
    h.remote_sends({gv::LINK_POLL});
    EXPECT_EQ(updates_in(h.remote.received).size(), 1u);
}

TEST(GvhProgram, TerminateRestoresEverything) {
    HostPc h;
    Ivt before = h.ivt();
    uint8_t mask_before = h.m.pic().imr();
    auto chain_before = h.dos.mcb_chain();
    pc::Uart8250& u = *h.com->uart(1);
    uint8_t mcr_before = u.peek(pc::Uart8250::MCR), ier_before = u.peek(pc::Uart8250::IER);
    h.gvh(LOAD_LINE);
    uint16_t psp = h.resident().resident.own_psp;
    h.remote_sends({gv::LINK_POLL});
    h.gvh("T");
    EXPECT_EQ(h.ivt(), before);
    EXPECT_EQ(h.m.pic().imr(), mask_before);
    EXPECT_EQ(u.peek(pc::Uart8250::MCR), mcr_before);
    EXPECT_EQ(u.peek(pc::Uart8250::IER), ier_before);
    EXPECT_FALSE(h.dos.is_resident(psp));
    EXPECT_EQ(h.dos.mcb_check(), "");
    // Every block but the root's is free again.
    uint16_t used = 0;
    for (const auto& b : h.dos.mcb_chain()) {
        EXPECT_NE(b.owner, psp);
        if (b.owner != 0) ++used;
    }
    uint16_t used_before = 0;
    for (const auto& b : chain_before)
        if (b.owner != 0) ++used_before;
    EXPECT_EQ(used, used_before);
    // The PC runs on: ticks, keys, and bytes arriving on COM1 with no one listening.
    h.remote_sends({gv::LINK_POLL, 2, 97, 30, 32, 95});
    h.m.keyboard().type_text("dir");
    h.m.run_for(2 * pc::SEC);
    EXPECT_TRUE(h.m.faults().empty());
    // And GVH loads again, claiming the control vector anew.
    h.gvh(LOAD_LINE);
    EXPECT_TRUE(message_is(h, gvh::HOST_MSG_LOADED));
    EXPECT_EQ(h.m.bound_name(h.m.vector(0x62)), "resident_control_isr");
}

TEST(GvhProgram, TerminateWhileAnotherProgramHookedTheKeyboard) {
    HostPc h;
    h.program<e2e::KeyboardHooker>("HOOK9");
    Ivt before = h.ivt();
    h.gvh(LOAD_LINE);
    uint16_t psp = h.resident().resident.own_psp;
    h.exec("HOOK9", "");
    Ivt hooked = h.ivt();
    pc::Uart8250& u = *h.com->uart(1);
    uint8_t mask = h.m.pic().imr(), mcr = u.peek(pc::Uart8250::MCR), ier = u.peek(pc::Uart8250::IER);
    h.gvh("T");
    // Refused before anything was touched: GVH stays, says why, and answers on.
    EXPECT_TRUE(h.dos.is_resident(psp));
    EXPECT_EQ(h.resident().resident.suspended, 1);
    EXPECT_TRUE(message_is(h, gvh::HOST_MSG_STAYED)) << message_row(h);
    EXPECT_EQ(h.ivt(), hooked);
    EXPECT_EQ(h.m.pic().imr(), mask);
    EXPECT_EQ(u.peek(pc::Uart8250::MCR), mcr);
    EXPECT_EQ(u.peek(pc::Uart8250::IER), ier);
    h.remote_sends({gv::LINK_POLL});
    EXPECT_EQ(updates_in(h.remote.received).size(), 1u);
    h.m.keyboard().type_text("k");
    h.m.run_for(200 * pc::MS);
    EXPECT_TRUE(h.m.bios().key_available());
    // Once the other program has let go of int 09h, T unloads.
    h.exec("HOOK9", "u");
    h.gvh("T");
    EXPECT_FALSE(h.dos.is_resident(psp));
    for (int v : {0x09, 0x13, 0x28, 0x60, 0x62, 0x0C}) EXPECT_EQ(h.m.vector(uint8_t(v)), before[size_t(v)]) << v;
    EXPECT_EQ(h.dos.mcb_check(), "");
}

// Vectors other programs hold among the control vectors.
TEST(GvhProgram, ControlVectorChoice) {
    const pc::FarPtr other = pc::Bios::dummy_iret();
    {
        HostPc h;
        h.m.set_vector(0x62, other);
        h.gvh(LOAD_LINE);
        EXPECT_EQ(h.resident().resident.control_vector, 0x63);
        h.gvh("s");
        EXPECT_EQ(h.resident().resident.suspended, 1);
        EXPECT_EQ(h.m.vector(0x62), other);
    }
    {
        HostPc h;
        for (int v = 0x62; v <= 0x64; ++v) h.m.set_vector(uint8_t(v), other);
        h.gvh(LOAD_LINE);
        ASSERT_EQ(h.resident().resident.control_vector, 0x65);
        for (int v = 0x62; v <= 0x64; ++v) h.m.set_vector(uint8_t(v), {});
        h.gvh("s");
        EXPECT_EQ(h.resident().resident.suspended, 1);  // found behind 65h
        for (int v = 0x62; v <= 0x64; ++v) EXPECT_TRUE(h.m.vector(uint8_t(v)).is_null()) << v;
        h.gvh("T");
        EXPECT_TRUE(h.m.vector(0x65).is_null());
    }
    {
        HostPc h;
        for (int v = 0x62; v <= 0x67; ++v) h.m.set_vector(uint8_t(v), other);
        h.gvh(LOAD_LINE);
        EXPECT_TRUE(message_is(h, gvh::HOST_MSG_LOADED));
        EXPECT_EQ(h.resident().resident.control_vector, 0);
        for (int v = 0x62; v <= 0x67; ++v) EXPECT_EQ(h.m.vector(uint8_t(v)), other);
        h.remote_sends({gv::LINK_POLL});
        EXPECT_EQ(updates_in(h.remote.received).size(), 1u);  // resident all the same
        // A second run cannot reach it and takes itself for a first load.
        h.gvh("T");
        EXPECT_TRUE(message_is(h, gvh::HOST_MSG_TOO_FEW));
        EXPECT_TRUE(h.dos.is_resident(h.resident().resident.own_psp));
    }
}

TEST(GvhProgram, RefusedStartsLeaveNothingBehind) {
    struct Case {
        const char* tail;
        const char* message;
    } cases[] = {
        {"96 1 2400 N 8 1", gvh::HOST_MSG_TOO_FEW},
        {"T", gvh::HOST_MSG_TOO_FEW},
        {"", gvh::HOST_MSG_TOO_FEW},
        {"33 1 2400 N 8 1 1", gvh::HOST_MSG_BAD_PRESENCE},   // DOS
        {"98 1 2400 N 8 1 1", gvh::HOST_MSG_BAD_PRESENCE},   // a control vector
        {"12 1 2400 N 8 1 1", gvh::HOST_MSG_BAD_PRESENCE},   // the UART's own
        {"x 1 2400 N 8 1 1", gvh::HOST_MSG_BAD_PRESENCE},    // reads as 0
        {"97 1 0 N 8 1 1", gvh::HOST_MSG_BAD_BAUD},
        {"97 1 -2400 N 8 1 1", gvh::HOST_MSG_BAD_BAUD},
        {"97 1 40000 N 8 1 1", gvh::HOST_MSG_BAD_BAUD},
        {"97 1 75136 N 8 1 1", gvh::HOST_MSG_BAD_BAUD},   // 9600 in its low 16 bits
        {"97 1 230400 N 8 1 1", gvh::HOST_MSG_BAD_BAUD},
    };
    for (auto c : cases) {
        SCOPED_TRACE(c.tail);
        HostPc h;
        Ivt before = h.ivt();
        uint8_t mask_before = h.m.pic().imr();
        EXPECT_EQ(h.gvh(c.tail), 0);
        EXPECT_TRUE(message_is(h, c.message)) << message_row(h);
        EXPECT_EQ(h.dos.last_exit_type(), pc::Dos::EXIT_NORMAL);
        EXPECT_EQ(h.ivt(), before);
        EXPECT_EQ(h.m.pic().imr(), mask_before);
        h.remote_sends({gv::LINK_POLL, 2, 97, 30, 32, 95});
        h.m.keyboard().type_text("dir\r");
        h.m.run_for(2 * pc::SEC);
        EXPECT_TRUE(h.m.faults().empty());
        EXPECT_TRUE(h.remote.received.empty());
    }
    // A presence vector in use by another program is refused too.
    HostPc h;
    h.m.set_vector(0x60, pc::Bios::dummy_iret());
    h.gvh(LOAD_LINE);
    EXPECT_TRUE(message_is(h, gvh::HOST_MSG_BAD_PRESENCE));
    EXPECT_TRUE(h.m.vector(0x62).is_null());
}

// The receive dispatch over the line.
TEST(GvhProgram, DispatchOverTheLine) {
    HostPc h;
    h.gvh(LOAD_LINE);
    h.remote_sends({gv::LINK_POLL});
    h.remote.received.clear();
    // 5 and 25 inside a key packet are its bytes, not commands.
    h.remote_sends({2, gv::LINK_POLL, gv::LINK_RESET, 0, gv::LINK_POLL ^ gv::LINK_RESET});
    EXPECT_TRUE(h.remote.received.empty());
    ASSERT_TRUE(h.m.bios().key_available());
    EXPECT_EQ(h.m.bios().key_pop(), 0x1905);
    // A key with the 1 key's make code 2 arrives.
    h.remote_sends({2, '1', 2, 0, '1' ^ 2});
    EXPECT_EQ(h.m.bios().key_pop(), 0x0231);
    // Bytes outside a packet that are no command get no answer.
    h.remote_sends({97, 30, 200});
    EXPECT_TRUE(h.remote.received.empty());
    // A reset request then a poll brings the whole screen.
    h.remote_sends({gv::LINK_POLL});
    h.remote.received.clear();
    h.remote_sends({gv::LINK_RESET, gv::LINK_POLL});
    auto ups = updates_in(h.remote.received);
    ASSERT_EQ(ups.size(), 1u);
    Image remote{};
    ASSERT_TRUE(update_apply(ups[0], remote));
    EXPECT_EQ(remote, h.m.video().raw());
}

TEST(GvhProgram, DiskBusyHookPassesResultsAndCountsCalls) {
    HostPc h;
    h.gvh(LOAD_LINE);
    gvh::Gvh& g = h.resident();
    // A clock on the timer tick samples the count while the disk works.
    int busy_seen = 0;
    pc::FarPtr clock{0x0000, 0x9000};
    h.m.bind(clock, [&](pc::Regs&) { busy_seen = std::max<int>(busy_seen, g.resident.disk_busy_count); }, "clock");
    h.m.set_vector(0x1C, clock);
    h.m.bios().plan_disk({1, 0x80, 300 * pc::MS});
    pc::Regs r;
    h.run([&] {
        r.ah = 0x02;
        r.al = 1;
        r.flags = pc::FLAG_IF;
        h.m.sti();
        h.m.int86(0x13, r);
    });
    EXPECT_TRUE(r.cf());
    EXPECT_EQ(r.ah, 0x80);
    EXPECT_EQ(busy_seen, 1);
    EXPECT_EQ(g.resident.disk_busy_count, 0);
    h.run([&] {
        r = pc::Regs{};
        r.ah = 0x00;
        h.m.int86(0x13, r);
    });
    EXPECT_FALSE(r.cf());
    EXPECT_EQ(r.ah, 0);
}

TEST(GvhProgram, PspLocationsAreTheOnesDosUses) {
    HostPc h;
    h.gvh(LOAD_LINE);
    gv::ResidentControl& rc = h.resident().resident;
    EXPECT_EQ(rc.dos_data_segment, pc::Dos::data_segment());
    EXPECT_EQ(rc.indos_ptr, pc::Dos::indos_address());
    ASSERT_EQ(rc.psp_location_count, 2);
    EXPECT_EQ(rc.psp_locations[0], pc::dos::OWNER_PSP);
    EXPECT_EQ(rc.psp_locations[1], pc::dos::SDA_CUR_PSP);
    uint16_t foreground = h.dos.current_psp();
    h.run([&] {
        rc.psp_switch_to_own();
        EXPECT_EQ(h.dos.current_psp(), rc.own_psp);
        rc.psp_switch_back();
    });
    EXPECT_EQ(h.dos.current_psp(), foreground);
    EXPECT_EQ(rc.saved_foreground_psp, foreground);
    EXPECT_EQ(h.m.mem().rd16(pc::dos::DOS_SEG, pc::dos::OWNER_PSP), foreground);
}

TEST(GvhProgram, RegisteredByName) {
    pctest::DosPc host({}, pc::ComPorts::standard());
    register_gvh(host.dos);
    EXPECT_TRUE(host.dos.has_program("gvh"));
    int rc = -2;
    ASSERT_TRUE(host.run([&] { rc = host.dos.exec("C:\\GVH.EXE", LOAD_LINE); })) << host.fault();
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(host.dos.resident_psps().size(), 1u);
    EXPECT_TRUE(host.m.video().contains(gvh::HOST_MSG_LOADED));
}

}  // namespace
}  // namespace gvtest
