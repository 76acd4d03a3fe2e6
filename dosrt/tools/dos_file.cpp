/*
 * Wraps DOS's handle calls: a successful create stores the handle that write and close then need;
 * without it both return false.
 */
#include "dosrt/tools/dos_file.h"

#include "dosrt/machine_io.h"
#include "dosrt/runtime.h"

namespace dosrt {

bool DosFile::create(const char* name) {
    pc::Regs r;
    r.ah = 0x3C;
    r.cx = 0;
    r.ds = code_segment_register();
    r.dx = offset_of(name);
    interrupt_call(0x21, r);
    if (r.cf()) return false;
    handle_ = r.ax;
    open_ = true;
    return true;
}

bool DosFile::write(const void* bytes, uint16_t n) {
    if (!open_) return false;
    pc::Regs r;
    r.ah = 0x40;
    r.bx = handle_;
    r.cx = n;
    r.ds = code_segment_register();
    r.dx = offset_of(bytes);
    interrupt_call(0x21, r);
    // A full disk can leave carry clear with AX short: 60 of 100 bytes written gives false.
    return !r.cf() && r.ax == n;
}

bool DosFile::close() {
    if (!open_) return false;
    // Cleared before the call, so a second close returns false even if DOS fails this one.
    open_ = false;
    pc::Regs r;
    r.ah = 0x3E;
    r.bx = handle_;
    interrupt_call(0x21, r);
    return !r.cf();
}

}  // namespace dosrt
