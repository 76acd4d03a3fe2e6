// Numeric command-line parameters of the resident modules, read the way the
// C library's atol reads them on a 16-bit compiler: leading white space and
// one sign, then digits up to the first non-digit; no digits reads as 0. The
// value wraps to 32 bits.
#pragma once
#include <cstdint>

namespace gv {

inline int32_t param_long(const char* text) {
    const char* p = text;
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\v' || *p == '\f') ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    uint32_t value = 0;
    while (*p >= '0' && *p <= '9') value = value * 10u + uint32_t(*p++ - '0');
    return int32_t(negative ? 0u - value : value);
}

// The same read as atoi reads it there: the value wraps to 16 bits.
inline int16_t param_number(const char* text) { return int16_t(param_long(text)); }

// A line speed the modules program, read whole with param_long: any positive
// one that fits 16 signed bits (the divisor 115200 / speed), and the three
// fast ones with divisors 3, 2 and 1. Anything else has no divisor they
// accept.
inline bool line_speed_allowed(int32_t speed) {
    return (speed > 0 && speed <= 32767) || speed == 38400 || speed == 57600 || speed == 115200;
}

// The first character of a parameter raised to upper case.
inline char param_letter(const char* text) {
    char c = text[0];
    return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c;
}

}  // namespace gv
