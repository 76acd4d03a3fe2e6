// vandrel's serial driver: one operation per register of the 8250 UART at
// `port_base`, the 8259 mask/unmask/end-of-interrupt, the two COM interrupt
// vectors, and on top of them opening and closing a port, the receive
// interrupt with its circular queue, and the paced modem command channel.
// The line format is always 8 data bits, no parity, 1 stop bit.
#pragma once
#include <cstdint>

#include "diag/windows/windows.h"

namespace diag {

class SerialDriver {
public:
    SerialDriver(gv::ModuleContext& pc, Windows& windows) : pc_(pc), windows_(windows) {}

    // UART register offsets from port_base.
    static constexpr uint16_t RBR = 0, THR = 0, DLL = 0, IER = 1, DLM = 1, IIR = 2, LCR = 3,
                              MCR = 4, LSR = 5, MSR = 6;
    static constexpr uint16_t PIC_CMD = 0x20, PIC_MASK = 0x21;
    static constexpr int RX_SIZE = 4096;
    // Where rx_isr is bound in the program's code segment. Other handlers of
    // the program use offsets from 0200h on.
    static constexpr uint16_t RX_ISR_OFFSET = 0x0100;

    // ---- register access (one port access each) ------------------------
    uint16_t uart_read_lsr();
    uint16_t uart_read_msr();
    uint16_t uart_read_iir();
    uint16_t uart_read_lcr();
    void uart_write_lcr(uint8_t value);
    uint16_t uart_read_mcr();
    void uart_write_mcr(uint8_t value);
    // Both clear DLAB first, so offset 1 is always IER.
    uint16_t uart_read_ier();
    uint16_t uart_write_ier(uint8_t value);  // returns the RBR read that follows
    void uart_set_divisor_19200();

    void pic_unmask_irq(int irq);
    void pic_mask_irq(int irq);
    void pic_eoi();
    uint16_t pic_read_mask();

    void irq_vectors_save();
    void irq_vectors_restore();

    // ---- the port -------------------------------------------------------
    // Ports outside 1 to 4 count as port 1.
    void port_open(unsigned speed, int port);
    void port_set_baud(unsigned speed, int port);
    void port_shutdown();
    void port_close();

    // The receive interrupt handler's body.
    void rx_isr();
    uint16_t rx_service_once();

    // ---- the receive queue ----------------------------------------------
    void rxq_reset(int size);
    int rxq_get();
    int rxq_has_data();
    void rxq_flush();
    void rxq_echo();
    // The reply check: is `text` in rx_buffer, read as a NUL-terminated text
    // from its first byte?
    bool rx_text_contains(const char* text) const;
    // Length of that text (at most RX_SIZE).
    int rx_text_length() const;
    // That text, byte by byte.
    const uint8_t* rx_text() const { return rx_buffer; }
    // Where the receive handler stores the next byte (rx_head): it moves
    // whenever a byte comes in.
    uint16_t rx_position() const { return rx_head; }

    // ---- sending ---------------------------------------------------------
    int uart_send_byte(uint8_t byte);
    int modem_send_command(const char* text);
    void modem_escape();
    void modem_dtr_cycle();
    void modem_hard_reset();

    // Milliseconds of pause; Ctrl-Break aborts it.
    void pause(unsigned ms) { windows_.pause_ms(ms); }

    // BIOS COM table (0040:0000 + 2 * (n - 1)) for port n = 1 to 4.
    uint16_t com_table(int n);
    void com_table_set(int n, uint16_t base);

    // The UART every register operation reaches; the set-up sets it from
    // the port table as well.
    uint16_t port_base = 0;
    // Vectors 0Bh and 0Ch, word by word, as port_open found them.
    uint16_t saved_irq_vectors[4] = {};

private:
    void select_port(int port, int& bios_index);

    gv::ModuleContext& pc_;
    Windows& windows_;
    uint8_t rx_buffer[RX_SIZE + 1] = {};  // one spare zero byte ends the text
    uint16_t rx_head = 0;
    uint16_t rx_tail = 0;
    uint16_t rx_start = 0;
    uint16_t rx_size = RX_SIZE;
    bool rx_isr_bound_ = false;
    pc::FarPtr rx_isr_at_{};
};

}  // namespace diag
