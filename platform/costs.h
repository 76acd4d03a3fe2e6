// What each primitive costs in virtual time. One table, so that a change of
// the machine's speed is one edit.
#pragma once
#include "platform/types.h"

namespace pc {

struct Costs {
    Nanos port_io = 1 * US;       // in/out on the ISA bus
    Nanos mem_access = 100 * NS;  // one byte or word of guest memory from program code
    Nanos int_entry = 1 * US;     // the int/iret pair itself
    Nanos bios_call = 5 * US;     // a BIOS service
    Nanos dos_call = 10 * US;     // a DOS service
    Nanos cli_sti = 100 * NS;
};

}  // namespace pc
