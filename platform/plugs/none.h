// Nothing plugged into the port: every input stays low and whatever the UART
// sends goes nowhere.
#pragma once
#include "platform/serial_line.h"

namespace pc {

class NonePlug : public Plug {
public:
    void plug_into(PortSide* port) override;
    void line_tx(Nanos, uint8_t, CharFormat) override {}
    void line_outputs(Nanos, ModemOutputs) override {}
};

}  // namespace pc
