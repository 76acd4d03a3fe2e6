/*
 * Sets the port's modem inputs low once, at plug-in; unplugging (null) does nothing.
 */
#include "platform/plugs/none.h"

namespace pc {

void NonePlug::plug_into(PortSide* port) {
    if (port) port->line_inputs(ModemInputs{});
}

}  // namespace pc
