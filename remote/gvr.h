// GVR, the remote module: shows the host PC's text screen and sends it the
// keys typed here. It runs one session in the foreground or stays resident
// behind ALT + full stop.
//
// The program's state is plain members with fixed sizes; everything it does
// to the machine goes through the PC primitives of pc::Program.
#pragma once
#include <cstdint>

#include "common/link_protocol.h"
#include "common/module_context.h"
#include "common/module_serial.h"
#include "common/resident.h"
#include "common/screen.h"

#ifndef GVR_RUN_MODE
#define GVR_RUN_MODE 1
#endif
#ifndef GVR_CAPTURE_ENABLED
#define GVR_CAPTURE_ENABLED 0
#endif
#ifndef GVR_AUTO_REPAIR
#define GVR_AUTO_REPAIR 2
#endif

namespace gvr {

// What the session does about an update that was spoilt or lost on the line.
enum : uint16_t {
    REPAIR_NONE = 0,   // drop it; the picture stays as it is until Ctrl-R
    REPAIR_CLEAR = 1,  // clear the screen and ask for a whole new picture at once
    REPAIR_PACED = 2,  // ask for a new picture over what is shown, paced and backing off
};

// States of the receive framing.
enum : uint16_t { RX_IDLE = 0, RX_IN_MESSAGE = 1, RX_AWAIT_CHECKSUM = 2, RX_COMPLETE = 3 };

constexpr uint16_t RECEIVE_RING_SIZE = 9000;
constexpr uint16_t KEY_QUEUE_SIZE = 15;
// Room for every header an update that fits the ring can carry.
constexpr uint16_t MAX_MESSAGES = 2000;
constexpr uint16_t SCREEN_BYTES = uint16_t(gv::SCREEN_BYTES);

constexpr uint16_t RESIDENT_PARAGRAPHS = 4000;
constexpr uint8_t HOTKEY_SCAN = 0x34;       // the full-stop key
constexpr uint8_t HOTKEY_SHIFT_MASK = 0x08; // Alt
// The image: PSP, code and data fill exactly what stays resident, so the
// pop-up stack near the top of the data segment lies inside the program.
constexpr uint16_t CODE_PARAGRAPHS = 0x100;
constexpr uint16_t DATA_PARAGRAPHS = RESIDENT_PARAGRAPHS - 0x10 - CODE_PARAGRAPHS;

// Entry points of GVR's own handlers in its code segment.
enum : uint16_t {
    ENTRY_HOTKEY = gv::ENTRY_MODULE_FIRST,
    ENTRY_TIMER = gv::ENTRY_MODULE_FIRST + 0x10,
    ENTRY_DOS_IDLE = gv::ENTRY_MODULE_FIRST + 0x20,
    ENTRY_CRITICAL_ERROR = gv::ENTRY_MODULE_FIRST + 0x30,
};

// Places in the program's data segment that DOS reads: the capture file's
// name and the buffer the trace is written from.
constexpr uint16_t DATA_CAPTURE_NAME = 0x0080;
constexpr uint16_t DATA_TRACE_BUFFER = 0x0100;
constexpr uint16_t TRACE_BUFFER_SIZE = 512;

class Gvr : public gv::ModuleContext {
public:
    explicit Gvr(uint16_t run_mode = GVR_RUN_MODE, uint16_t capture_enabled = GVR_CAPTURE_ENABLED,
                 uint16_t auto_repair = GVR_AUTO_REPAIR);

    int main(int argc, char** argv) override;
    pc::ImageLayout image() const override;

    // ---- build-time settings -------------------------------------------
    const uint16_t run_mode;
    const uint16_t capture_enabled;
    const uint16_t auto_repair;

    // ---- receive framing and key packets ---------------------------------
    void serial_rx_byte(uint8_t b);
    bool release_spoilt() const;
    void receive_ring_reset();
    bool receive_ring_get(uint8_t& place);
    void key_packet_send(uint8_t c, uint8_t s, uint8_t f);
    bool key_queue_add(uint8_t c, uint8_t s, uint8_t f);
    void key_queue_flush();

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
    // hold byte is in (see update_decode).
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
    // Set when a release byte sent queued keys: their effect is polled for
    // at once, as for a key sent straight away.
    uint16_t keys_flushed = 0;

    // ---- update decoder ----------------------------------------------------
    void update_decode();

    int16_t srow = 0, scol = 0;
    int16_t msg_oset[MAX_MESSAGES] = {};
    int16_t msg_len[MAX_MESSAGES] = {};
    uint16_t msg_type[MAX_MESSAGES] = {};
    uint16_t micnt = 0;
    uint16_t clear_before_next_update = 0;
    // Painting a run, and the writes of an update past one per screen byte,
    // held back in planes (characters, then attributes) until it ends.
    uint16_t update_paint_run(uint16_t position, int32_t count, uint8_t v);
    void update_paint_cells(uint16_t position, int32_t cells, uint8_t v);
    void update_paint_flush();
    int16_t paint_direct_left = 0;
    uint16_t paint_deferred = 0;
    uint8_t paint_plane[SCREEN_BYTES] = {};
    uint8_t paint_touched[SCREEN_BYTES / 8] = {};

    // ---- capture file ------------------------------------------------------
    void capture_open();
    void capture_close();
    uint16_t capture_handle = 0;
    bool capture_is_open = false;
    // Set while a spoilt update is painted: it stays out of the trace.
    uint16_t decode_untraced = 0;

    // ---- session -------------------------------------------------------------
    static constexpr uint32_t POLL_WAIT_TICKS = 40;
    void session_run(int32_t interval);
    void session_screen_save();
    void session_screen_restore();
    void cursor_get(int16_t& row, int16_t& col);
    void cursor_set(int16_t row, int16_t col);
    bool key_poll(uint8_t& character, uint8_t& scan);
    uint16_t ticks_now();

    uint16_t session_active = 0;
    uint8_t saved_screen[SCREEN_BYTES] = {};
    int16_t saved_cursor_row = 1, saved_cursor_col = 1;
    uint32_t poll_timer_start = 0;
    uint32_t elapsed = 0;
    uint8_t last_make_code = 0;
    uint8_t last_shift_flags = 0;
    // When the host's hold was last seen alive (a byte received).
    uint16_t hold_watch_count = 0;
    uint16_t hold_watch_start = 0;

    // ---- automatic screen repair ----------------------------------------------
    // About 2 s, doubling while repairs keep failing, up to about 30 s.
    static constexpr uint16_t REPAIR_GAP_FIRST = 37;
    static constexpr uint16_t REPAIR_GAP_LONGEST = 547;
    // An update that carried no cell (start, cursor, end of headers, end)
    // spoils nothing but the cursor, which every update brings again.
    static constexpr uint16_t EMPTY_UPDATE_BYTES = 5;
    void repair_spoilt_update();
    void repair_fault();
    void repair_poll();
    void repair_update_painted();
    // Character cells the headers of the update just decoded cover.
    uint16_t repair_cells_covered() const;
    void repair_started();
    // Whether a spoilt update in the ring still holds together.
    bool repair_update_consistent() const;
    uint16_t repair_due = 0;   // a picture was spoilt; a reset request is wanted
    uint16_t repair_open = 0;  // a reset request went out; no whole picture since
    uint16_t repair_sent_at = 0;
    uint16_t repair_gap = REPAIR_GAP_FIRST;

    // ---- pop-up scheduling --------------------------------------------------
    void hotkey_isr(pc::Regs& r);
    void timer_isr(pc::Regs& r);
    void dos_idle_isr(pc::Regs& r);
    void critical_error_isr(pc::Regs& r);
    void popup_run();
    // The pop-up's work, on the module's own stack and in its DOS context.
    void popup_session();
    void corner_indicator();
    // The remote module's way of staying resident; does not come back.
    void remote_resident_go();

    uint16_t popup_request = 0;
    uint16_t popup_running = 0;
    pc::FarPtr saved_keyboard_vector;  // foreground mode
    pc::FarPtr saved_critical_vector;
    pc::FarPtr saved_dta;
    uint8_t saved_break_state = 0;

    // ---- start-up and settings ----------------------------------------------
    int remote_main(int argc, char** argv);
    // Reads parameters 1 to 7 and opens the serial line; false (line not
    // opened) for a speed that gives no divisor.
    bool settings_read(int argc, char** argv);
    static int32_t parse_number(const char* text);
    gv::LineSettings line_settings;
    int32_t poll_interval = 0;

    // ---- shared components ----------------------------------------------------
    gv::ModuleSerial serial{*this};
    gv::ResidentControl resident{*this};
    gv::Screen screen{*this};

    void serial_send(uint8_t b) { serial.serial_send(b); }
    void screen_put_text(int row, int col, const char* text, uint8_t attr) {
        screen.screen_put_text(row, col, text, attr);
    }

private:
    void session_box();
    void session_beep();
    void session_restart();
    void session_receive_restart();
    // Capture trace, gathered in a small buffer and appended in pieces.
    void trace_bytes(const uint8_t* p, uint16_t n);
    void trace_text(const char* s);
    void trace_flush();
    uint8_t trace_buf_[TRACE_BUFFER_SIZE] = {};
    uint16_t trace_used_ = 0;
};

}  // namespace gvr
