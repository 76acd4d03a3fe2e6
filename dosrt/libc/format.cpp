/*
 * Formats printf-style text into a buffer of limited size. dosrt_vsnprintf walks the format, sends
 * plain characters straight to a Sink and parses each % sequence into a fresh Conversion, which
 * put_number or put_text turns into padded output. Everything goes through Sink::put, which goes
 * on counting after the buffer is full, so the return value is the full length and shows the
 * caller whether text was cut.
 */
#include "dosrt/libc/libc.h"

namespace {

// Output that counts everything and keeps what fits, ending it with a zero.
struct Sink {
    char* buf;
    size_t size;
    size_t count = 0;
    void put(char c) {
        // Keeps the last byte free for the ending zero: with size 4, characters land at 0 to 2.
        // Size 0 stores nothing.
        if (count + 1 < size) buf[count] = c;
        ++count;
    }
    void repeat(char c, int n) {
        while (n-- > 0) put(c);
    }
};

struct Conversion {
    bool left = false, zero = false, plus = false, space = false;
    int width = 0;
    // -1 means no precision was given, which differs from 0: a number then shows at least one
    // digit and the 0 flag counts.
    int precision = -1;
};

void put_number(Sink& out, const Conversion& s, unsigned long v, bool negative, unsigned base, bool upper) {
    const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    // Digits arrive lowest first and are written out backwards. Even a 64-bit value has at most 20
    // of them, and the zeros a precision asks for are never stored here.
    char text[24];
    int n = 0;
    while (v) {
        text[n++] = digits[v % base];
        v /= base;
    }
    // A precision is the least number of digits; 0 with precision 0 shows none.
    int least = s.precision < 0 ? 1 : s.precision;
    int zeros = least > n ? least - n : 0;
    char sign = negative ? '-' : s.plus ? '+' : s.space ? ' ' : 0;
    int length = n + zeros + (sign ? 1 : 0);
    int pad = s.width > length ? s.width - length : 0;
    // Blanks go before the sign, zeros after it: -5 gives -0005 with %05d. A precision or the -
    // flag switches zero padding off, so %05.2d gives two blanks and -05.
    bool zero_pad = s.zero && !s.left && s.precision < 0;
    if (!s.left && !zero_pad) out.repeat(' ', pad);
    if (sign) out.put(sign);
    if (zero_pad) out.repeat('0', pad);
    out.repeat('0', zeros);
    while (n) out.put(text[--n]);
    if (s.left) out.repeat(' ', pad);
}

void put_text(Sink& out, const Conversion& s, const char* text) {
    if (!text) text = "(null)";
    int n = 0;
    while (text[n] && (s.precision < 0 || n < s.precision)) ++n;
    int pad = s.width > n ? s.width - n : 0;
    if (!s.left) out.repeat(' ', pad);
    for (int i = 0; i < n; ++i) out.put(text[i]);
    if (s.left) out.repeat(' ', pad);
}

}  // namespace

extern "C" int dosrt_vsnprintf(char* buf, size_t size, const char* fmt, va_list ap) {
    Sink out{buf, size};
    while (*fmt) {
        if (*fmt != '%') {
            out.put(*fmt++);
            continue;
        }
        const char* start = fmt++;
        Conversion s;
        for (;; ++fmt) {
            if (*fmt == '-') s.left = true;
            else if (*fmt == '0') s.zero = true;
            else if (*fmt == '+') s.plus = true;
            else if (*fmt == ' ') s.space = true;
            else break;
        }
        if (*fmt == '*') {
            s.width = va_arg(ap, int);
            // A negative width passed for * means left-aligned in its absolute value.
            if (s.width < 0) s.left = true, s.width = -s.width;
            ++fmt;
        } else {
            while (*fmt >= '0' && *fmt <= '9') s.width = s.width * 10 + (*fmt++ - '0');
        }
        if (*fmt == '.') {
            ++fmt;
            s.precision = 0;
            if (*fmt == '*') {
                s.precision = va_arg(ap, int);
                if (s.precision < 0) s.precision = -1;
                ++fmt;
            } else {
                while (*fmt >= '0' && *fmt <= '9') s.precision = s.precision * 10 + (*fmt++ - '0');
            }
        }
        bool is_long = false;
        int is_short = 0;  // 1: h, 2: hh
        if (*fmt == 'h') {
            is_short = 1;
            ++fmt;
            if (*fmt == 'h') is_short = 2, ++fmt;
        } else if (*fmt == 'l') {
            is_long = true;
            ++fmt;
        }
        switch (*fmt) {
        case 'd':
        case 'i': {
            // An h or hh argument still arrives as an int, so it is fetched as one and narrowed
            // afterwards: 300 with %hhd shows 44.
            long v = is_long ? va_arg(ap, long) : va_arg(ap, int);
            if (is_short == 1) v = short(v);
            if (is_short == 2) v = (signed char)v;
            // Negated as unsigned, because the most negative long has no positive counterpart.
            unsigned long magnitude = v < 0 ? 0ul - (unsigned long)v : (unsigned long)v;
            put_number(out, s, magnitude, v < 0, 10, false);
            break;
        }
        case 'u':
        case 'x':
        case 'X': {
            unsigned long v = is_long ? va_arg(ap, unsigned long) : va_arg(ap, unsigned);
            if (is_short == 1) v = (unsigned short)v;
            if (is_short == 2) v = (unsigned char)v;
            put_number(out, s, v, false, *fmt == 'u' ? 10 : 16, *fmt == 'X');
            break;
        }
        case 'c': {
            char c[2] = {char(va_arg(ap, int)), 0};
            Conversion one = s;
            // Keeps %.0c from dropping its character.
            one.precision = 1;
            if (c[0] == 0) {
                // A zero character is written, not taken for the end.
                if (!s.left) out.repeat(' ', s.width - 1);
                out.put(0);
                if (s.left) out.repeat(' ', s.width - 1);
            } else {
                put_text(out, one, c);
            }
            break;
        }
        case 's': put_text(out, s, va_arg(ap, const char*)); break;
        case '%': out.put('%'); break;
        default:
            // Not a conversion of ours: shown as written.
            for (const char* p = start; p <= fmt && *p; ++p) out.put(*p);
            break;
        }
        // A format that ends inside a conversion leaves fmt on the final zero; stepping over it
        // would send the loop past the string.
        if (*fmt) ++fmt;
    }
    // Cut text gets its zero in the last byte: 10 characters into size 4 put it at buf[3], and 10
    // is returned.
    if (size) buf[out.count < size ? out.count : size - 1] = 0;
    return int(out.count);
}

extern "C" int dosrt_snprintf(char* buf, size_t size, const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    int n = dosrt_vsnprintf(buf, size, fmt, ap);
    va_end(ap);
    return n;
}
