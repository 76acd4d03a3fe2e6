// vandrel, the serial port and Hayes modem diagnostic, as a program of the
// simulated PC's DOS.
#pragma once

namespace pc {
class Dos;
}

// Makes "VANDREL" runnable by name.
void register_vandrel(pc::Dos& dos);
