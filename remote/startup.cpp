// GVR's start: a second run's command to the resident copy, a refused start,
// one foreground session, or the module staying resident behind its hot key.
#include "remote/gvr.h"

#include "common/params.h"

namespace gvr {

namespace {

const char MSG_TOO_FEW[] = "** GV REMOTE ERROR ** Not enough command line parameters... LOAD ABORTED";
const char MSG_ALREADY[] = "** GV REMOTE ALREADY LOADED ** Enter 'GVR T' to Terminate...";
const char MSG_BAD_BAUD[] = "** GV REMOTE ERROR ** Invalid baud rate... LOAD ABORTED";
const char MSG_STAYED[] = "** GV REMOTE SUSPENDED ** A later program holds its interrupts. 'GVR R' resumes";
const char MSG_BAD_INTERVAL[] = "** GV REMOTE ERROR ** Invalid poll interval... LOAD ABORTED";
const char MSG_LOADED[] =
    "\xB3 GV REMOTE MODULE LOADED \xB3 ALT '.' = call it up \xB3 'GVR T' = Terminate.\xB3";

constexpr int NEEDED_PARAMETERS = 6;

}  // namespace

Gvr::Gvr(uint16_t run_mode_setting, uint16_t capture_setting, uint16_t repair_setting)
    : run_mode(run_mode_setting), capture_enabled(capture_setting), auto_repair(repair_setting) {}

pc::ImageLayout Gvr::image() const {
    pc::ImageLayout layout;
    layout.code_paragraphs = CODE_PARAGRAPHS;
    layout.data_paragraphs = DATA_PARAGRAPHS;
    layout.data_init = gv::resident_data_init(RESIDENT_PARAGRAPHS, uint16_t(HOTKEY_SCAN | (HOTKEY_SHIFT_MASK << 8)));
    return layout;
}

int Gvr::main(int argc, char** argv) { return remote_main(argc, argv); }

const char* Gvr::settings_read(int argc, char** argv) {
    // Parameter 1 only keeps the host's command-line shape.
    line_settings.port_number = gv::param_number(argv[2]);
    line_settings.baud_rate = gv::param_long(argv[3]);
    line_settings.parity_code = gv::parity_code_from_letter(argv[4][0]);
    line_settings.data_bits = gv::param_number(argv[5]);
    line_settings.stop_bits = gv::param_number(argv[6]);
    poll_interval = argc > 7 ? gv::param_long(argv[7]) : 0;
    // 115200 / speed must give a divisor the chip takes; the check refuses
    // 0, negatives and the speeds above 32767 other than the three fast ones.
    if (!gv::line_speed_allowed(line_settings.baud_rate)) return MSG_BAD_BAUD;
    // The interval is counted as an unsigned number of ticks: a negative one
    // would never let the session poll.
    if (poll_interval < 0) return MSG_BAD_INTERVAL;
    serial.serial_open(line_settings, [this](uint8_t b) { link.serial_rx_byte(b); });
    return nullptr;
}

int Gvr::remote_main(int argc, char** argv) {
    const int params = argc - 1;
    screen.video_detect();

    if (run_mode == 1) {
        uint16_t found = resident.resident_find(gv::RESIDENT_SIGNATURE, resident.control_entry());
        if (found) {
            if (params == 0) return 0;
            uint16_t command = gv::resident_command_from_letter(argv[1][0]);
            if (command) {
                resident.resident_call(uint8_t(found), command);
                if (command == gv::RESIDENT_CMD_TERMINATE && resident.resident_answers(uint8_t(found)))
                    message(MSG_STAYED);
                return 0;
            }
            message(MSG_ALREADY);
            return 0;
        }
        if (params < NEEDED_PARAMETERS) {
            resident.control_vector_release();
            message(MSG_TOO_FEW);
            return 0;
        }
        if (const char* refusal = settings_read(argc, argv)) {
            resident.control_vector_release();
            message(refusal);
            return 0;
        }
        message(MSG_LOADED);
        remote_resident_go();
        return 0;
    }

    if (run_mode == 0) {
        if (params < NEEDED_PARAMETERS) {
            message(MSG_TOO_FEW);
            return 0;
        }
        if (const char* refusal = settings_read(argc, argv)) {
            message(refusal);
            return 0;
        }
        message(MSG_LOADED);
        capture.capture_open();
        // Only for the shift state the key packets carry: the session is
        // open the whole time, so the hot key is never honoured.
        saved_keyboard_vector = getvect(0x09);
        setvect(0x09, bind_isr(ENTRY_HOTKEY, [this](pc::Regs& r) { hotkey_isr(r); }, "hotkey_isr"));
        session.session_run(poll_interval);
        setvect(0x09, saved_keyboard_vector);
        serial.serial_close();
        capture.capture_close();
        return 0;
    }

    return 0;
}

}  // namespace gvr
