// Numeric command-line parameters of the resident modules, read the way the
// C library's atoi reads them on a 16-bit compiler: leading white space and
// one sign, then digits up to the first non-digit; no digits reads as 0. The
// value wraps to 16 bits.
#pragma once
#include <cstdint>

namespace gv {

inline int16_t param_number(const char* text) {
    const char* p = text;
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\v' || *p == '\f') ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    uint16_t value = 0;
    while (*p >= '0' && *p <= '9') value = uint16_t(value * 10u + unsigned(*p++ - '0'));
    if (negative) value = uint16_t(0u - value);
    return int16_t(value);
}

// The first character of a parameter raised to upper case.
inline char param_letter(const char* text) {
    char c = text[0];
    return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c;
}

}  // namespace gv
