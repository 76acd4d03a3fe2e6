#include "host/gvh.h"

#include "common/link_protocol.h"
#include "common/params.h"

namespace gvh {

using namespace gv;

namespace {
// Entry points of the module's own handlers in its code segment.
enum : uint16_t {
    ENTRY_PRESENCE = ENTRY_MODULE_FIRST,
    ENTRY_IDLE_PASS = ENTRY_MODULE_FIRST + 0x10,
    ENTRY_KEYBOARD_PASS = ENTRY_MODULE_FIRST + 0x20,
};

// Code and data paragraphs of the image. The distance between code and
// data is how a second run recognises a resident copy of this very program.
constexpr uint16_t HOST_CODE_PARAGRAPHS = 0x140;
constexpr uint16_t HOST_DATA_PARAGRAPHS = 0x100;
}  // namespace

// The parameter is signed, so zero and negative numbers fall outside every range and are refused.
// For example, 0x67 is refused and 0x68 accepted.
bool presence_vector_allowed(int16_t v) {
    return v == 0x60 || v == 0x61 || (v >= 0x68 && v <= 0x6F) || (v >= 0x78 && v <= 0x7F) ||
           (v >= 0xF1 && v <= 0xFF);
}

Gvh::Gvh()
    : screen(*this), serial(*this), resident(*this), sender(serial), encoder(*this, sender, screen),
      keys(*this, screen) {}

pc::ImageLayout Gvh::image() const {
    pc::ImageLayout l;
    l.code_paragraphs = HOST_CODE_PARAGRAPHS;
    l.data_paragraphs = HOST_DATA_PARAGRAPHS;
    l.data_init = resident_data_init(HOST_RESIDENT_PARAGRAPHS);
    return l;
}

void Gvh::message(const char* text) {
    screen.screen_put_text(HOST_MESSAGE_ROW, HOST_MESSAGE_COL, text, HOST_MESSAGE_ATTR);
}

int Gvh::host_main(int argc, char** argv) {
    screen.video_detect();

    uint16_t found = resident.resident_find(RESIDENT_SIGNATURE, resident.control_entry());
    if (found) {
        if (argc < 2) return 0;
        uint16_t command = resident_command_from_letter(param_letter(argv[1]));
        if (command) {
            resident.resident_call(uint8_t(found), command);
            if (command == RESIDENT_CMD_TERMINATE && resident.resident_answers(uint8_t(found)))
                message(HOST_MSG_STAYED);
            return 0;
        }
        message(HOST_MSG_ALREADY_LOADED);
        return 0;
    }

    if (argc - 1 < 7) {
        resident.control_vector_release();
        message(HOST_MSG_TOO_FEW);
        return 0;
    }

    host_settings.presence_vector = param_number(argv[1]);
    host_settings.line.port_number = param_number(argv[2]);
    host_settings.line.baud_rate = param_long(argv[3]);
    host_settings.line.parity_code = parity_code_from_letter(argv[4][0]);
    host_settings.line.data_bits = param_number(argv[5]);
    host_settings.line.stop_bits = param_number(argv[6]);
    int16_t attrs = param_number(argv[7]);
    host_settings.send_attributes = (attrs == 1) ? 1 : 0;

    // A presence vector that is in use, or that belongs to the hardware, the
    // system or the control vectors, would replace a live handler.
    if (!presence_vector_allowed(host_settings.presence_vector) ||
        !getvect(uint8_t(host_settings.presence_vector)).is_null()) {
        resident.control_vector_release();
        message(HOST_MSG_BAD_PRESENCE);
        return 0;
    }
    if (!line_speed_allowed(host_settings.line.baud_rate)) {
        resident.control_vector_release();
        message(HOST_MSG_BAD_BAUD);
        return 0;
    }

    encoder.shadow_clear();
    sender.send_queue_start(send_queue, HOST_SEND_QUEUE_BYTES);
    serial.serial_open(host_settings.line, [this](uint8_t byte) { host_rx_dispatch(byte); });
    message(HOST_MSG_LOADED);

    hooks_plug();
    resident.resident_go();
    return 0;
}

void Gvh::hooks_plug() {
    pc::FarPtr idle = bind_isr(ENTRY_IDLE_PASS, [this](pc::Regs& r) { idle_pass_isr(r); }, "idle_pass_isr");
    pc::FarPtr keyboard =
        bind_isr(ENTRY_KEYBOARD_PASS, [this](pc::Regs& r) { keyboard_pass_isr(r); }, "keyboard_pass_isr");
    pc::FarPtr presence = bind_isr(ENTRY_PRESENCE, [this](pc::Regs& r) { presence_isr(r); }, "presence_isr");
    resident.plug_hook(0x28, idle);
    resident.plug_hook(0x13, resident.disk_busy_entry());
    resident.plug_hook(0x09, keyboard);
    resident.plug_cleared_vector(uint8_t(host_settings.presence_vector), presence);
    resident.plug_line_vector(serial.port_vector, serial.serial_entry);
    resident.plug_shutdown([this] { serial.serial_close(); });
}

void Gvh::host_rx_dispatch(uint8_t byte) {
    if (keys.key_packet_state != 0) {
        keys.key_packet_byte(byte);
        return;
    }
    switch (byte) {
    case LINK_START: keys.key_packet_start(); break;
    case LINK_POLL:
        // An update takes many character times: the host's clock and keyboard
        // must not stop for it.
        serial.serial_answer_begin();
        encoder.update_send(uint16_t(host_settings.send_attributes));
        serial.serial_answer_end();
        break;
    case LINK_RESET:
        disable();
        encoder.shadow_clear();
        enable();
        keys.key_packet_state = 0;
        break;
    default: break;  // nothing outside a key packet but a command has a meaning
    }
}

void Gvh::presence_isr(pc::Regs&) {}

// Adds no work of its own; chaining to the earlier owner of the vector keeps that handler running
// while the module is resident.
void Gvh::idle_pass_isr(pc::Regs& r) { chain_intr(resident.previous(0x28), r); }

void Gvh::keyboard_pass_isr(pc::Regs& r) { chain_intr(resident.previous(0x09), r); }

}  // namespace gvh
