/*
 * Puts strings into the program's data segment, loads registers and issues int 21h through dos(),
 * which supplies the function number and segments. The scratch buffers are shared and get
 * overwritten by the next call that uses them. open_file and read_file turn a set carry flag into
 * -1 and leave the DOS code in `error`, which a later success does not clear.
 */
#include "pcsim/shell/dos_calls.h"

#include <algorithm>

namespace pcsim {

void DosProgram::put_guest_string(uint16_t off, std::string_view s) {
    uint16_t ds = data_segment();
    for (size_t i = 0; i < s.size(); ++i) pokeb(ds, uint16_t(off + i), uint8_t(s[i]));
    pokeb(ds, uint16_t(off + s.size()), 0);
}

std::string DosProgram::get_guest_string(uint16_t seg, uint16_t off, size_t max) {
    std::string s;
    for (size_t i = 0; i < max; ++i) {
        uint8_t c = peekb(seg, uint16_t(off + i));
        if (!c) break;
        s += char(c);
    }
    return s;
}

// DS or ES left at zero is replaced by the data segment, so callers can pass bare offsets, but
// segment 0 cannot be passed this way.
pc::Regs DosProgram::dos(uint8_t ah, pc::Regs r) {
    r.ah = ah;
    if (!r.ds) r.ds = data_segment();
    if (!r.es) r.es = data_segment();
    int86(0x21, r);
    return r;
}

void DosProgram::print(std::string_view s) {
    uint16_t ds = data_segment();
    while (!s.empty()) {
        size_t n = std::min<size_t>(s.size(), 256);
        for (size_t i = 0; i < n; ++i) pokeb(ds, uint16_t(OUT_BUF + i), uint8_t(s[i]));
        pc::Regs r;
        r.bx = 1;
        r.cx = uint16_t(n);
        r.dx = OUT_BUF;
        dos(0x40, r);
        s.remove_prefix(n);
    }
}

int DosProgram::open_file(std::string_view name, uint8_t mode) {
    // 127 characters plus the NUL exactly fill the 128-byte NAME_BUF.
    put_guest_string(NAME_BUF, name.substr(0, 127));
    pc::Regs r;
    r.al = mode;
    r.dx = NAME_BUF;
    r = dos(0x3D, r);
    if (r.cf()) { error = r.ax; return -1; }
    return r.ax;
}

int DosProgram::read_file(int handle, uint16_t off, uint16_t count) {
    pc::Regs r;
    r.bx = uint16_t(handle);
    r.cx = count;
    r.dx = off;
    r = dos(0x3F, r);
    if (r.cf()) { error = r.ax; return -1; }
    return r.ax;
}

void DosProgram::close_file(int handle) {
    pc::Regs r;
    r.bx = uint16_t(handle);
    dos(0x3E, r);
}

}  // namespace pcsim
