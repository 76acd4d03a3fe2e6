#include "platform/plugs/null_modem.h"

#include <algorithm>

#include "platform/com_ports.h"
#include "platform/machine.h"
#include "platform/simulation.h"

namespace pc {

NullModemCable::NullModemCable() : a_(*this), b_(*this) {
    a_.peer_ = &b_;
    b_.peer_ = &a_;
}

// Each end pulls itself out of its port as it goes (~Plug).
NullModemCable::~NullModemCable() = default;

void NullModemCable::connect(ComPorts& pa, int na, ComPorts& pb, int nb) {
    pa.plug(na, &a_);
    pb.plug(nb, &b_);
}

void NullModemCable::add_to(Simulation& sim) { sim.add_link(a_); }

Nanos NullModemCable::cross_machine_latency() const {
    Nanos least = NEVER;
    for (const End* e : {&a_, &b_})
        if (e->port_) least = std::min(least, e->port_->char_time());
    return least == NEVER ? NEVER : std::max(least, Simulation::MIN_ROUND);
}

Nanos NullModemCable::deliver_at(const End& from, Nanos natural) {
    if (from.machine_ == from.peer_->machine_) return natural;
    // Strictly after the round's horizon: the receiving machine may already
    // have reached the horizon and run its events there, or not yet, depending
    // on the order the machines ran in.
    return std::max(natural, from.machine_->settled_until() + 1);
}

ModemInputs NullModemCable::wired(ModemOutputs far) {
    return ModemInputs{.cts = far.rts, .dsr = far.dtr, .dcd = far.dtr, .ri = false};
}

// Tells the far end of `from` what its inputs are now.
void NullModemCable::send_inputs(End& from, Nanos at) {
    PortSide* to = from.peer_->port_;
    if (!to) return;
    ModemInputs in = wired(from.port_ ? from.out_ : ModemOutputs{});
    if (!from.port_) {
        to->line_inputs(in);  // a cable end pulled out: nothing to wait for
        return;
    }
    to->machine().events().schedule(deliver_at(from, at), [to, in] { to->line_inputs(in); });
}

void NullModemCable::End::plug_into(PortSide* port) {
    port_ = port;
    machine_ = port ? &port->machine() : nullptr;
    out_ = {};
    if (port_ && peer_->port_) port_->line_inputs(wired(peer_->out_));
    if (!port_) send_inputs(*this, 0);
}

void NullModemCable::End::line_tx(Nanos start, uint8_t byte, CharFormat fmt) {
    if (fmt != last_fmt_) {
        last_fmt_ = fmt;
        last_char_time_ = fmt.char_time();
    }
    PortSide* to = peer_->port_;
    if (!port_ || !to) return;
    peer_->machine_->events().schedule(deliver_at(*this, start + last_char_time_),
                                       [to, byte, fmt] { to->line_rx(byte, fmt); });
}

void NullModemCable::End::line_outputs(Nanos at, ModemOutputs out) {
    bool break_started = out.brk && !out_.brk;
    bool lines_changed = out.dtr != out_.dtr || out.rts != out_.rts;
    out_ = out;
    if (!port_) return;
    if (lines_changed) send_inputs(*this, at);
    PortSide* to = peer_->port_;
    if (break_started && to)
        to->machine().events().schedule(deliver_at(*this, at + last_char_time_), [to] { to->line_break(); });
}

}  // namespace pc
