// The serial line both resident modules drive themselves: programs an
// 8250-family UART from the module's line settings, hooks its interrupt,
// hands every received byte to the module's receive handler, sends single
// bytes with a polled transmitter and takes the hook down again.
//
// Both modules use it the same way; what differs is the receive handler each
// passes to serial_open (the host's dispatch, the remote's framing).
#pragma once
#include <cstdint>

#include "common/module_context.h"

namespace gv {

// Parameters 2 to 6 of a module's command line; all but the speed held in 16 bits.
struct LineSettings {
    int16_t port_number = 1;   // 1: COM1, anything else: COM2
    int32_t baud_rate = 2400;  // bits per second; the divisor is 115200 / baud_rate
    int16_t parity_code = 0;   // 0 none, 1 odd, 2 even
    int16_t data_bits = 8;     // 5 to 8
    int16_t stop_bits = 1;     // 1 or 2
};

// UART register offsets from the base address.
enum : uint16_t {
    UART_DATA = 0,  // receive buffer / transmit holding; divisor low while DLAB is set
    UART_IER = 1,   // interrupt enable; divisor high while DLAB is set
    UART_IIR = 2,   // interrupt identification (read)
    UART_FCR = 2,   // FIFO control (write, 16550 only)
    UART_LCR = 3,
    UART_MCR = 4,
    UART_LSR = 5,
    UART_MSR = 6,
};

constexpr uint16_t PIC_COMMAND = 0x20;
constexpr uint16_t PIC_MASK = 0x21;
constexpr uint8_t PIC_EOI = 0x20;

// The parity letter of a command line ("O", "E", anything else) as a parity code.
int16_t parity_code_from_letter(char letter);

class ModuleSerial {
public:
    using ReceiveHandler = pc::FixedFunction<void(uint8_t), 2 * sizeof(void*)>;
    using TransmitHandler = pc::FixedFunction<void(), 2 * sizeof(void*)>;

    explicit ModuleSerial(ModuleContext& pc) : pc_(pc) {}

    // Programs the UART and hooks its interrupt; called once at start.
    void serial_open(const LineSettings& settings, ReceiveHandler handler);
    // The handler on the UART's interrupt vector.
    void serial_isr();
    // A long answer sent from inside the receive handler runs between these
    // two. serial_answer_begin masks this line at the 8259, ends its
    // interrupt there and enables interrupts: the timer, the keyboard and
    // every other line are served while the answer goes out, and the
    // receive interrupt does not nest into it (a byte that arrives meanwhile
    // waits in the receiver for serial_isr's next look). serial_answer_end
    // disables interrupts and unmasks the line again.
    void serial_answer_begin();
    void serial_answer_end();
    // Sends one byte; returns when it is in the transmit holding register.
    // A transmitter that stays busy far longer than any live one would
    // (send_patience_ms) loses the byte rather than freezing the PC inside
    // its interrupt handler, and is then taken for dead until it is ready
    // again.
    void serial_send(uint8_t byte);
    // Waits, as serial_send does, for the transmit holding register to be
    // free; false when the transmitter is taken for dead.
    bool serial_send_ready_wait();
    // Called from serial_isr for the transmitter-empty interrupt, which a
    // module that feeds the line from it enables itself.
    void serial_on_transmit(TransmitHandler handler) { transmit_ = std::move(handler); }
    // The UART's interrupts: received data, and the transmitter-empty one
    // as well while `transmit` is set.
    void serial_transmit_interrupt(bool transmit) {
        pc_.out(uint16_t(port_base + UART_IER), transmit ? 3 : 1);
    }
    // Whether the transmit holding register is free; one look at LSR.
    bool serial_send_ready() { return pc_.in(uint16_t(port_base + UART_LSR)) & 0x20; }
    // Puts `byte` into a transmit holding register seen free: the
    // transmitter is alive again.
    void serial_put(uint8_t byte) {
        send_dead = 0;
        pc_.out(uint16_t(port_base + UART_DATA), byte);
    }
    // Puts back the MCR, the interrupt enable register, the UART's vector
    // (while it still points at serial_isr) and this line's own bit of the
    // 8259 mask as serial_open found them.
    void serial_close();

    // What serial_open chose and saved (read by tests and the diagnostics).
    uint16_t port_base = 0;
    uint8_t port_irq = 0;
    uint8_t port_vector = 0;
    uint8_t pic_and_mask = 0;
    uint16_t line_control = 0;
    uint16_t divisor = 0;
    pc::FarPtr saved_serial_vector;
    pc::FarPtr serial_entry;  // serial_isr's address, on port_vector while open
    uint8_t saved_mcr = 0;
    uint8_t saved_pic_mask = 0;
    uint8_t saved_ier = 0;
    bool open = false;
    // LSR reads serial_send gives the transmitter before it drops a byte, and
    // the milliseconds it waits on top when those reads were quicker.
    uint32_t send_patience = 0;
    uint16_t send_patience_ms = 0;
    // Milliseconds the clock patience adds to four character times.
    static constexpr uint16_t SEND_GRACE_MS = 100;
    // LSR reads a byte gets while the transmitter is taken for dead.
    static constexpr uint32_t SEND_DEAD_READS = 8;
    // Set when a byte was lost to a transmitter that never became ready;
    // cleared the next time it is.
    uint16_t send_dead = 0;
    // Set when serial_answer_begin has ended this interrupt at the 8259
    // already; serial_isr then sends no second end for it.
    uint16_t answer_eoi_sent = 0;

private:
    ModuleContext& pc_;
    ReceiveHandler receive_;
    TransmitHandler transmit_;
};

}  // namespace gv
