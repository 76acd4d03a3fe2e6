// GVR's receive framing and update decoder fed with whatever the host line
// carries. Whatever arrives, the decoder writes into the 4000 bytes of the
// text screen and nowhere else in guest memory, the ring's indices stay in
// range, and the machine neither faults nor hangs.
#include <optional>
#include <string>

#include "fuzz/memory_mark.h"
#include "fuzz/run_here.h"
#include "fuzz/sink_uart.h"
#include "fuzz/targets.h"
#include "platform/machine.h"
#include "platform/video.h"
#include "remote/gvr.h"

namespace gvfuzz {

namespace {


constexpr uint16_t PSP = 0x2000;
constexpr uint16_t COM2 = 0x2F8;

// Guest memory the BIOS itself keeps up to date while the program runs: the
// cursor positions (the first update homes the cursor) and the tick count.
bool bios_keeps(uint32_t lin) {
    return (lin >= 0x450 && lin < 0x460) || (lin >= 0x46C && lin < 0x471);
}

}  // namespace

int fuzz_remote_rx(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    // The first byte chooses the set-up: the adapter, whether this is the
    // session's first update, and a few keys waiting for the release byte.
    const uint8_t setup = data[0];
    const bool mono = setup & 1;
    // Built afresh for every input, in room kept for the process.
    static std::optional<pc::Machine> machine;
    static std::optional<gvr::Gvr> program;
    static SinkUart uart;
    static MemoryMark mark;
    program.reset();
    machine.reset();
    pc::Machine& m = machine.emplace(pc::Machine::Config{"remote", mono ? pc::Adapter::mono : pc::Adapter::colour, 640});
    uart.sent = 0;
    m.io().claim(COM2, COM2 + 7, &uart);
    gvr::Gvr* g = &program.emplace(0, 0);
    g->attach(m, pc::ProcessInfo{PSP, uint16_t(PSP + 0x10), uint16_t(PSP + 0x10 + gvr::CODE_PARAGRAPHS)});
    g->serial.port_base = COM2;
    g->serial.send_patience = 100;
    g->screen.video_segment = m.video().text_segment();
    g->screen.colour_display = mono ? 0 : 1;
    g->decoder.clear_before_next_update = (setup >> 1) & 1;

    mark.take(m.mem());
    const RunResult run = run_here(m, 3600 * pc::SEC, [&] {
        for (int k = 0; k < ((setup >> 2) & 3); ++k) g->link.key_queue_add(uint8_t('a' + k), uint8_t(30 + k), 0);
        for (size_t i = 1; i < size; ++i) {
            g->link.serial_rx_byte(data[i]);
            if (g->link.ring_count > gvr::RECEIVE_RING_SIZE || g->link.ring_write >= gvr::RECEIVE_RING_SIZE ||
                g->link.ring_read >= gvr::RECEIVE_RING_SIZE)
                fuzz_fail("remote_rx", "receive ring index out of range", data, size);
            // As the session does: a finished update is painted (the check
            // byte is the host's business; the decoder must survive any
            // update) and the framing goes back to waiting for a start byte.
            if (g->link.rx_state == gvr::RX_COMPLETE) {
                g->decoder.update_decode();
                if (g->decoder.micnt > gvr::MAX_MESSAGES) fuzz_fail("remote_rx", "header count past its table", data, size);
                g->link.rx_state = gvr::RX_IDLE;
            }
        }
    });
    fail_unless_done("remote_rx", run, data, size);

    const uint32_t screen = pc::Memory::linear(g->screen.video_segment, 0);
    const long bad = mark.change_not_allowed(m.mem(), [&](uint32_t lin) {
        return (lin >= screen && lin < screen + gvr::SCREEN_BYTES) || bios_keeps(lin);
    });
    if (bad >= 0) fuzz_fail("remote_rx", "guest memory changed outside the screen at " + std::to_string(bad), data, size);
    return 0;
}

}  // namespace gvfuzz
