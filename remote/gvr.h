// GVR, the remote module: shows the host PC's text screen and sends it the
// keys typed here. It runs one session in the foreground or stays resident
// behind ALT + full stop.
//
// The module is a few components, each with its own state: the receive
// framing (LinkReceiver), the update decoder, the capture trace, the screen
// repair and the session loop. This class starts them, and holds the pop-up
// that runs a session from the resident copy.
#pragma once
#include <cstdint>

#include "common/module_context.h"
#include "common/module_serial.h"
#include "common/resident.h"
#include "common/screen.h"
#include "remote/capture.h"
#include "remote/decoder.h"
#include "remote/framing.h"
#include "remote/repair.h"
#include "remote/session.h"
#include "remote/settings.h"

namespace gvr {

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

    // ---- pop-up scheduling --------------------------------------------------
    void hotkey_isr(pc::Regs& r);
    void timer_isr(pc::Regs& r);
    void dos_idle_isr(pc::Regs& r);
    void critical_error_isr(pc::Regs& r);
    // Runs a session, or in a graphics mode (`text_screen` false) only
    // beeps.
    void popup_run(bool text_screen);
    // The pop-up's work, on the module's own stack and in its DOS context.
    void popup_session();
    // Writes the corner indicator; false, and nothing written, in a
    // graphics mode.
    bool corner_indicator();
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
    // Reads parameters 1 to 7 and opens the serial line; or, for a speed
    // that gives no divisor or a negative poll interval, leaves the line
    // alone and returns the message that refuses the start.
    const char* settings_read(int argc, char** argv);
    gv::LineSettings line_settings;
    int32_t poll_interval = 0;

    // ---- components ------------------------------------------------------------
    gv::ModuleSerial serial{*this};
    gv::ResidentControl resident{*this};
    gv::Screen screen{*this};
    LinkReceiver link{*this, serial, auto_repair};
    CaptureTrace capture{*this, capture_enabled};
    UpdateDecoder decoder{*this, screen, link, capture};
    ScreenRepair repair{*this, serial, link, decoder, auto_repair};
    Session session{*this, screen, link, decoder, repair};

private:
    void message(const char* text) { screen.screen_put_text(18, 1, text, 0x70); }
};

}  // namespace gvr
