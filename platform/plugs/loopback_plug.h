// An RS-232 loopback plug, the kind used to test a port: TxD is wired to RxD,
// RTS to CTS, and DTR to DSR, DCD and RI.
#pragma once
#include "platform/serial_line.h"

namespace pc {

class LoopbackPlug : public Plug {
public:
    void plug_into(PortSide* port) override;
    void line_tx(Nanos start, uint8_t byte, CharFormat fmt) override;
    void line_outputs(Nanos at, ModemOutputs out) override;

private:
    static ModemInputs wired(ModemOutputs out);
    PortSide* port_ = nullptr;
    ModemOutputs out_;
    CharFormat last_fmt_;  // how long a break takes to be recognised
};

}  // namespace pc
