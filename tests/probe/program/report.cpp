/*
 * Turns text and numbers into characters, all passed through ch, which drops what no longer fits
 * and sets overflow_.
 */
#include "tests/probe/program/report.h"

namespace probe {

Report& Report::ch(char c) {
    if (used_ < CAPACITY) buf_[used_++] = c;
    else overflow_ = true;
    return *this;
}

Report& Report::text(const char* s) {
    while (*s) ch(*s++);
    return *this;
}

Report& Report::line(const char* name) { return text(name).text(": "); }

Report& Report::hex(uint32_t v, int digits) {
    static const char DIGITS[] = "0123456789ABCDEF";
    // Highest digit first, with leading zeros: 2Ch in 4 digits gives 002C.
    for (int i = digits - 1; i >= 0; --i) ch(DIGITS[(v >> (i * 4)) & 0xF]);
    return *this;
}

Report& Report::dec(int32_t v) {
    char tmp[12];
    int n = 0;
    // Adding 1 before negating keeps -2147483648 from overflowing.
    uint32_t u = v < 0 ? uint32_t(-(v + 1)) + 1 : uint32_t(v);
    if (v < 0) ch('-');
    do {
        tmp[n++] = char('0' + u % 10);
        u /= 10;
    } while (u);
    while (n) ch(tmp[--n]);
    return *this;
}

Report& Report::end() { return ch('\r').ch('\n'); }

}  // namespace probe
