// GVH's receive dispatch fed with whatever the remote line carries: key
// packets, polls, reset requests and noise. Whatever arrives, the BIOS
// keyboard buffer's head and tail stay even and inside 001Eh-003Dh, the only
// guest memory touched is that buffer, its pointers, the shift flags and the
// two indicator cells on the screen, and the machine neither faults nor hangs.
#include <optional>
#include <string>

#include "fuzz/memory_mark.h"
#include "fuzz/run_here.h"
#include "fuzz/sink_uart.h"
#include "fuzz/targets.h"
#include "host/gvh.h"
#include "platform/machine.h"
#include "platform/video.h"

namespace gvfuzz {

namespace {


constexpr uint16_t COM1 = 0x3F8;
constexpr uint32_t KBD_FLAGS = 0x417, KBD_HEAD = 0x41A, KBD_TAIL = 0x41C;
constexpr uint16_t BUFFER_FIRST = 0x1E, BUFFER_LAST = 0x3C;

bool pointer_valid(uint16_t p) { return p % 2 == 0 && p >= BUFFER_FIRST && p <= BUFFER_LAST; }

// What key injection may change: the buffer and its pointers, the shift
// flags (raised around the injection of a shifted key), and what the BIOS
// keeps while time passes (cursor positions, tick count).
bool may_change(uint32_t lin, uint32_t screen) {
    if (lin >= KBD_FLAGS && lin < KBD_FLAGS + 2) return true;
    if (lin >= KBD_HEAD && lin < 0x43E) return true;
    if ((lin >= 0x450 && lin < 0x460) || (lin >= 0x46C && lin < 0x471)) return true;
    return lin == screen + 20 || lin == screen + 22;  // the shift indicator
}

}  // namespace

int fuzz_host_rx(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    // Two set-up bytes: where head and tail start (any valid place, so full
    // and wrapping buffers are reached quickly), the shift flags, whether
    // the foreground program reads keys as they come, and which attributes
    // updates carry.
    const uint8_t places = data[0], setup = data[1];
    // Built afresh for every input, in room kept for the process.
    static std::optional<pc::Machine> machine;
    static std::optional<gvh::Gvh> program;
    static SinkUart uart;
    static MemoryMark mark;
    program.reset();
    machine.reset();
    pc::Machine& m = machine.emplace(pc::Machine::Config{"host", pc::Adapter::colour, 640});
    uart.sent = 0;
    m.io().claim(COM1, COM1 + 7, &uart);
    gvh::Gvh& g = program.emplace();
    g.attach(m, pc::ProcessInfo{0x1000, 0x1010, 0x1150});
    g.host_settings.send_attributes = int16_t(setup >> 6);
    const bool reader = setup & 0x20;
    pc::Memory& mem = m.mem();
    mem.wr16(KBD_HEAD, uint16_t(BUFFER_FIRST + 2 * (places & 0x0F)));
    mem.wr16(KBD_TAIL, uint16_t(BUFFER_FIRST + 2 * (places >> 4)));
    mem.wr8(KBD_FLAGS, uint8_t(setup << 3));  // Alt and the lock states

    mark.take(mem);
    const RunResult run = run_here(m, 3600 * pc::SEC, [&] {
        g.screen.video_detect();
        g.serial.port_base = COM1;
        g.serial.send_patience = 100;
        for (size_t i = 2; i < size; ++i) {
            g.host_rx_dispatch(data[i]);
            uint16_t head = mem.rd16(KBD_HEAD), tail = mem.rd16(KBD_TAIL);
            if (!pointer_valid(head) || !pointer_valid(tail))
                fuzz_fail("host_rx", "keyboard buffer pointer out of place: head " + std::to_string(head) +
                                         " tail " + std::to_string(tail), data, size);
            if (g.keys.key_packet_state >= 5) fuzz_fail("host_rx", "key packet collection overran", data, size);
            // A reader asks first, as programs do: function 00h waits for a key it
            // may hand out, and skips (waiting on) the 101-key-only ones an
            // injected packet can carry, so a buffer that is not empty is no
            // promise that 00h returns.
            if (reader && head != tail) {
                pc::Regs r;
                r.ah = 0x01;
                g.int86(0x16, r);
                if (!r.zf()) {
                    r.ah = 0x00;
                    g.int86(0x16, r);
                }
            }
        }
    });
    fail_unless_done("host_rx", run, data, size);

    const uint32_t screen = pc::Memory::linear(g.screen.video_segment, 0);
    const long bad = mark.change_not_allowed(mem, [&](uint32_t lin) { return may_change(lin, screen); });
    if (bad >= 0) fuzz_fail("host_rx", "guest memory changed at " + std::to_string(bad), data, size);
    return 0;
}

}  // namespace gvfuzz
