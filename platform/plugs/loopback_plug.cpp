#include "platform/plugs/loopback_plug.h"

#include "platform/machine.h"

namespace pc {

ModemInputs LoopbackPlug::wired(ModemOutputs out) {
    return ModemInputs{.cts = out.rts, .dsr = out.dtr, .dcd = out.dtr, .ri = out.dtr};
}

void LoopbackPlug::plug_into(PortSide* port) {
    port_ = port;
    out_ = {};
    if (port_) port_->line_inputs(wired(out_));
}

void LoopbackPlug::line_tx(Nanos start, uint8_t byte, CharFormat fmt) {
    last_fmt_ = fmt;
    if (!port_) return;
    PortSide* to = port_;
    // The byte is whole at the receiver when its last stop bit has left.
    to->machine().events().schedule(start + fmt.char_time(), [to, byte, fmt] { to->line_rx(byte, fmt); });
}

void LoopbackPlug::line_outputs(Nanos at, ModemOutputs out) {
    bool break_started = out.brk && !out_.brk;
    out_ = out;
    if (!port_) return;
    // A wire: the control lines follow at once.
    port_->line_inputs(wired(out));
    if (break_started) {
        PortSide* to = port_;
        to->machine().events().schedule(at + last_fmt_.char_time(), [to] { to->line_break(); });
    }
}

}  // namespace pc
