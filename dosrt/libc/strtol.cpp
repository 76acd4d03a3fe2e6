/*
 * Reads a whole number in base 2 to 36, stopping at the first character that is no digit of that
 * base. A value out of range is clamped, but its remaining digits are still consumed.
 */
#include <limits.h>

#include "dosrt/libc/libc.h"

namespace {

int digit_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'z') return c - 'a' + 10;
    if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
    // Above every permitted base, so it ends the digit loop.
    return 99;
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

}  // namespace

extern "C" long dosrt_strtol(const char* s, char** end, int base) {
    const char* p = s;
    while (is_space(*p)) ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    // The prefix counts only before a hex digit: 0xg reads as 0 and ends at the x.
    if ((base == 0 || base == 16) && p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && digit_value(p[2]) < 16) {
        p += 2;
        base = 16;
    } else if (base == 0) {
        base = p[0] == '0' ? 8 : 10;
    }
    if (base < 2 || base > 36) {
        if (end) *end = const_cast<char*>(s);
        return 0;
    }
    // Accumulated as a negative number, which holds LONG_MIN too.
    const long limit = negative ? LONG_MIN : -LONG_MAX;
    long value = 0;
    bool any = false, overflow = false;
    for (int d; (d = digit_value(*p)) < base; ++p) {
        any = true;
        if (overflow) continue;
        // With a 32-bit long, 2147483648 reaches its last digit with value -214748364, below
        // (limit + 8) / 10 = -214748363, and overflows.
        if (value < (limit + d) / base) {
            overflow = true;
            continue;
        }
        value = value * base - d;
    }
    if (end) *end = const_cast<char*>(any ? p : s);
    if (overflow) return negative ? LONG_MIN : LONG_MAX;
    return negative ? value : -value;
}
