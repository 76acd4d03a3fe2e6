// The face a program of this package (GVH, GVR, the title program, vandrel)
// shows to its components. A component holds a reference to the program it belongs
// to and reaches the machine only through the PC primitives that the program
// itself has, so a component's code reads like the program's own.
#pragma once
#include <cstdint>

#include "kit/program.h"

namespace gv {

// Entry points in a module's code segment. The shared components bind theirs
// below ENTRY_MODULE_FIRST; each module binds its own handlers from there on.
enum : uint16_t {
    ENTRY_SERIAL_ISR = 0x0010,
    ENTRY_RESIDENT_CONTROL = 0x0020,
    ENTRY_DISK_BUSY = 0x0030,
    ENTRY_MODULE_FIRST = 0x0100,
};

class ModuleContext : public pc::Program {
public:
    using pc::Program::in;
    using pc::Program::out;
    using pc::Program::peekb;
    using pc::Program::peek;
    using pc::Program::peek_words;
    using pc::Program::pokeb;
    using pc::Program::poke;
    using pc::Program::pokeb_cells;
    using pc::Program::peek_compare_words;
    using pc::Program::words_compare;
    using pc::Program::int86;
    using pc::Program::getvect;
    using pc::Program::setvect;
    using pc::Program::memory_free_owned;
    using pc::Program::chain_intr;
    using pc::Program::disable;
    using pc::Program::enable;
    using pc::Program::delay;
    using pc::Program::bind_isr;
    using pc::Program::bind_isr_plain;
    using pc::Program::code_segment;
    using pc::Program::data_segment;
    using pc::Program::psp_segment;
};

}  // namespace gv
