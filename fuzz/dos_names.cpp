// File names from a program, through the DOS file calls on drive C:
// create (3Ch, 5Bh), open (3Dh), delete (41h), attributes (43h) and search
// (4Eh/4Fh). Drive C: is a folder with a sibling folder next to it and links
// inside it that lead there, a dangling link, a subfolder and a named pipe.
// Whatever the names, nothing outside the drive folder is created, opened
// for writing, changed or removed, every handle a call gave back can be
// closed, and the machine neither faults nor hangs.
//
// The input is a list of calls: a byte choosing the call, a byte for AL or
// CX, then the name up to a zero byte.
#include <optional>
#include <string>

#include "fuzz/run_here.h"
#include "fuzz/scratch_drive.h"
#include "fuzz/targets.h"
#include "platform/dos/dos.h"
#include "platform/machine.h"

namespace gvfuzz {

namespace {

constexpr uint16_t NAME_SEG = 0x8000;  // free memory above the root process
constexpr size_t NAME_LIMIT = 200;       // past DOS's 128, to reach the refusal of long paths

}  // namespace

int fuzz_dos_names(const uint8_t* data, size_t size) {
    ScratchDrive& drive = scratch_drive();
    drive.ready();

    bool bad_handle = false, opened_outside = false;
    {
        static std::optional<pc::Machine> machine;
        machine.reset();
        pc::Machine& m = machine.emplace();
        pc::Dos& dos = pc::Dos::install(m, pc::Dos::Config{drive.drive()});
        const RunResult run = run_here(m, 3600 * pc::SEC, [&] {
            size_t i = 0;
            while (i < size) {
                const uint8_t op = data[i++];
                const uint8_t arg = i < size ? data[i++] : 0;
                size_t n = 0;
                while (i < size && data[i] != 0 && n < NAME_LIMIT) m.mem().wr8(NAME_SEG, uint16_t(n++), data[i++]);
                if (i < size && data[i] == 0) ++i;
                m.mem().wr8(NAME_SEG, uint16_t(n), 0);

                pc::Regs r;
                r.ds = NAME_SEG;
                r.dx = 0;
                switch (op % 7) {
                case 0: r.ah = 0x3C; r.cx = arg; break;
                case 1: r.ah = 0x5B; r.cx = arg; break;
                case 2: r.ah = 0x3D; r.al = arg; break;
                case 3: r.ah = 0x41; break;
                case 4: r.ah = 0x43; r.al = 0; break;
                case 5: r.ah = 0x43; r.al = 1; r.cx = arg; break;
                default: r.ah = 0x4E; r.cx = arg; break;
                }
                const uint8_t fn = r.ah;
                m.int86(0x21, r);
                if (r.cf()) continue;
                if (fn == 0x3C || fn == 0x5B || fn == 0x3D) {
                    // A handle: read what it leads to, write a little through
                    // it (where it may) and close it.
                    const uint16_t h = r.ax;
                    pc::Regs rd;
                    rd.ah = 0x3F;
                    rd.bx = h;
                    rd.cx = uint16_t(CANARY.size());
                    rd.ds = NAME_SEG;
                    rd.dx = 0x1000;
                    m.int86(0x21, rd);
                    if (!rd.cf() && rd.ax == CANARY.size()) {
                        std::string got(CANARY.size(), ' ');
                        m.mem().read_block(pc::Memory::linear(NAME_SEG, 0x1000), got.data(), got.size());
                        if (got == CANARY) opened_outside = true;
                    }
                    pc::Regs sk;
                    sk.ah = 0x42;
                    sk.al = 0;
                    sk.bx = h;
                    m.int86(0x21, sk);
                    pc::Regs w;
                    w.ah = 0x40;
                    w.bx = h;
                    w.cx = 4;
                    w.ds = NAME_SEG;
                    w.dx = 0;
                    m.int86(0x21, w);
                    pc::Regs c;
                    c.ah = 0x3E;
                    c.bx = h;
                    m.int86(0x21, c);
                    if (c.cf()) bad_handle = true;
                } else if (fn == 0x4E) {
                    for (int k = 0; k < 4; ++k) {
                        pc::Regs next;
                        next.ah = 0x4F;
                        m.int86(0x21, next);
                        if (next.cf()) break;
                    }
                }
            }
        });
        fail_unless_done("dos_names", run, data, size);
        if (opened_outside) fuzz_fail("dos_names", "a handle read the file outside the drive folder", data, size);
        if (bad_handle) fuzz_fail("dos_names", "a handle given back could not be closed", data, size);
        if (dos.open_files() != 0) fuzz_fail("dos_names", "host files left open after every close", data, size);
    }
    if (drive.outside_changed()) fuzz_fail("dos_names", "something outside the drive folder changed", data, size);
    return 0;
}

}  // namespace gvfuzz
