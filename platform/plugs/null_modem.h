// A null-modem cable between two COM ports, usually on two machines: TxD of
// each end to RxD of the other, RTS to the other's CTS, DTR to the other's DSR
// and DCD.
//
// A byte reaches the far end one character time after it started. Between
// two machines everything is scheduled on the receiving machine's queue no
// earlier than just after the sending machine's horizon, so that the outcome never
// depends on which machine ran first in a round. Two machines joined by a
// cable therefore run in one Simulation (add_to), whose rounds set the
// horizons. DTR and RTS changes reach another machine just after the round
// they happened in, at most one character time late.
#pragma once
#include "platform/serial_line.h"

namespace pc {

class ComPorts;
class Simulation;

class NullModemCable {
public:
    NullModemCable();
    ~NullModemCable();
    NullModemCable(const NullModemCable&) = delete;
    NullModemCable& operator=(const NullModemCable&) = delete;

    Plug& end_a() { return a_; }
    Plug& end_b() { return b_; }
    // Plugs end A into COM`na` of `pa` and end B into COM`nb` of `pb`.
    void connect(ComPorts& pa, int na, ComPorts& pb, int nb);
    // Registers the cable with a simulation, whose rounds it bounds.
    void add_to(Simulation& sim);

    // The least time between something one end is handed and its effect at
    // the other: the shorter of the two ends' character times, but never below
    // the simulation's shortest round; NEVER while plugged into nothing.
    Nanos cross_machine_latency() const;

private:
    class End : public Plug {
    public:
        End(NullModemCable& cable) : cable_(cable) {}
        void plug_into(PortSide* port) override;
        void line_tx(Nanos start, uint8_t byte, CharFormat fmt) override;
        void line_outputs(Nanos at, ModemOutputs out) override;
        Nanos cross_machine_latency() const override { return cable_.cross_machine_latency(); }

        NullModemCable& cable_;
        End* peer_ = nullptr;
        PortSide* port_ = nullptr;
        Machine* machine_ = nullptr;  // port_'s machine, asked for every byte
        ModemOutputs out_;
        CharFormat last_fmt_;
        Nanos last_char_time_ = CharFormat{}.char_time();
    };

    // When something `from` sends, due at `natural`, may take effect at the
    // other end.
    static Nanos deliver_at(const End& from, Nanos natural);
    static ModemInputs wired(ModemOutputs far);
    static void send_inputs(End& from, Nanos at);

    End a_, b_;
};

}  // namespace pc
