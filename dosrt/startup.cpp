// The C++ side of a .COM program's start: canaries on the stacks, static
// constructors, the program's data block, argc/argv as the simulated DOS
// gives them, main(), and main's result to DOS.
#include "dosrt/machine_io.h"
#include "dosrt/runtime.h"
#include "kit/command_tail.h"

extern "C" {
using Constructor = void (*)();
extern Constructor __init_array_start[], __init_array_end[];
}

namespace dosrt {

namespace {

constexpr int MAX_ARGS = 40;
constexpr uint16_t PSP_ENVIRONMENT = 0x2C;
constexpr uint16_t PSP_TAIL = 0x80;

// The arguments live on main's stack, in dosrt_start's frame, which lasts
// as long as main does; a resident program does not keep them.
struct Arguments {
    char program_path[128] = {};
    char text[130] = {};
    char* argv[MAX_ARGS + 2] = {};
};

// The program's full name, which DOS 3 and later put behind the
// environment's last string and a word count.
void program_path_read(char (&program_path)[128]) {
    uint16_t env = far_read16(code_segment_register(), PSP_ENVIRONMENT);
    if (env == 0) return;
    // The strings end with an empty one; an empty environment is that one alone.
    uint16_t off = 0;
    if (far_read8(env, 0) != 0) {
        while (off < 0x7FF0 && !(far_read8(env, off) == 0 && far_read8(env, uint16_t(off + 1)) == 0)) ++off;
        if (off >= 0x7FF0) return;
        ++off;
    }
    ++off;
    if (far_read16(env, off) < 1) return;
    off = uint16_t(off + 2);
    for (unsigned i = 0; i + 1 < sizeof program_path; ++i) {
        char c = char(far_read8(env, uint16_t(off + i)));
        if (!c) break;
        program_path[i] = c;
    }
}

int arguments_read(Arguments& a) {
    program_path_read(a.program_path);
    a.argv[0] = a.program_path;
    uint16_t psp = code_segment_register();
    int length = far_read8(psp, PSP_TAIL);
    if (length > 127) length = 127;
    char tail[128];
    for (int i = 0; i < length; ++i) tail[i] = char(far_read8(psp, uint16_t(PSP_TAIL + 1 + i)));
    return 1 + pc::dos::command_tail_split(tail, length, a.text, int(sizeof a.text), a.argv + 1, MAX_ARGS);
}

[[noreturn]] void dos_exit(int code) {
    pc::Regs r;
    r.ax = uint16_t(0x4C00 | (code & 0xFF));
    interrupt_call(0x21, r);
    for (;;) asm volatile("hlt");
}

}  // namespace

}  // namespace dosrt

extern "C" [[noreturn]] DOSRT_STACK_ARGS void dosrt_start() {
    using namespace dosrt;
    canaries_set();
    dosrt_isr_entry_sp = offset_of(dosrt_isr_stack_top);
    for (Constructor* c = __init_array_start; c != __init_array_end; ++c) (*c)();

    // In a .COM file code, data and the PSP share one segment. The data
    // block sits on a paragraph of its own, and the program's "data
    // segment" is that paragraph, so offset 0 there is the block.
    const uint16_t cs = code_segment_register();
    const uint16_t block_seg = uint16_t(cs + (offset_of(__block_start) >> 4));
    pc::Program& p = program();
    p.place(pc::ProcessInfo{cs, cs, block_seg});
    pc::ImageLayout img = p.image();
    uint16_t room = uint16_t(__block_end - __block_start);
    for (uint16_t i = 0; i < img.data_init.size() && i < room; ++i) __block_start[i] = char(img.data_init.data()[i]);

    Arguments args;
    int argc = arguments_read(args);
    dos_exit(p.main(argc, args.argv));
}
