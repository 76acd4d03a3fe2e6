// The COM ports of one PC: which of the four standard bases carry a UART, what
// is plugged into each, the BIOS table of port addresses at 0040:0000, and the
// BIOS serial service (int 14h) that works on those UARTs.
#pragma once
#include <array>
#include <memory>
#include <utility>
#include <vector>

#include "platform/machine.h"
#include "platform/serial_line.h"
#include "platform/uart8250.h"

namespace pc {

class ComPorts : public Component {
public:
    static constexpr int COUNT = 4;

    struct Port {
        bool present = false;
        uint16_t base = 0;
        int irq = 0;
        UartChip chip = UartChip::ns16450;
        // Listed in the BIOS table. A UART left out is still on the bus, where
        // a program that probes the standard addresses finds it.
        bool in_bios_table = true;
    };
    struct Config {
        std::array<Port, COUNT> ports{};
    };
    // COMn (1-4) at its usual place: 3F8h/IRQ4, 2F8h/IRQ3, 3E8h/IRQ4, 2E8h/IRQ3.
    static Port standard_port(int n);
    // COM1 and COM2, both listed: what a PC/AT with its serial card has.
    static Config standard();

    // Attaches the ports to `m` and takes over its int 14h entry point.
    static ComPorts& install(Machine& m, Config cfg = standard());

    ComPorts(Machine& m, Config cfg);
    ~ComPorts() override;

    Machine& machine() { return m_; }
    const Config& config() const { return cfg_; }
    // The UART of COMn (1-4); nullptr when the port has none.
    Uart8250* uart(int n) const;

    // Plugs `p` into COMn (nullptr: nothing). The caller keeps it alive while
    // it is plugged in.
    void plug(int n, Plug* p);
    // Plugs `p` into COMn; the ports own it from now on.
    Plug& plug(int n, std::unique_ptr<Plug> p);
    Plug* plugged(int n) const;

    // Lists COMn in the BIOS table or leaves it out, and rewrites the table.
    void set_in_bios_table(int n, bool listed);
    // Writes the table as the power-on self test does: the listed UARTs in
    // COM order, packed from 0040:0000, zeros after them; the number of ports
    // in bits 9-11 of the equipment word (0040:0010); the time-outs of int 14h
    // (0040:007C-007F) set to 1.
    void write_bios_table();

private:
    void int14(Regs& r);
    // Polls `port` until all bits of `mask` are set or the port's time-out
    // passes; returns whether they came and the last value read.
    std::pair<bool, uint8_t> wait_for_status(uint16_t port, uint8_t mask, int index);

    Machine& m_;
    Config cfg_;
    std::vector<std::unique_ptr<Plug>> owned_;  // before uarts_: they outlive the UARTs
    std::array<std::unique_ptr<Uart8250>, COUNT> uarts_;
};

}  // namespace pc
