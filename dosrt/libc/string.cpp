/*
 * Works through memory and strings one byte at a time, so alignment never matters. A length of 0
 * reads and writes nothing. Both comparisons order bytes as unsigned, so 80h comes after 7Fh.
 */
#include "dosrt/libc/libc.h"

extern "C" {

void* dosrt_memcpy(void* dst, const void* src, size_t n) {
    auto* d = static_cast<unsigned char*>(dst);
    auto* s = static_cast<const unsigned char*>(src);
    while (n--) *d++ = *s++;
    return dst;
}

void* dosrt_memmove(void* dst, const void* src, size_t n) {
    auto* d = static_cast<unsigned char*>(dst);
    auto* s = static_cast<const unsigned char*>(src);
    if (d < s) {
        while (n--) *d++ = *s++;
    } else if (d > s) {
        // With dst above src, a forward copy could overwrite source bytes before reading them, so
        // this one starts at the end: moving abc up by one writes c first.
        d += n;
        s += n;
        while (n--) *--d = *--s;
    }
    return dst;
}

void* dosrt_memset(void* dst, int c, size_t n) {
    auto* d = static_cast<unsigned char*>(dst);
    while (n--) *d++ = static_cast<unsigned char>(c);
    return dst;
}

int dosrt_memcmp(const void* a, const void* b, size_t n) {
    auto* p = static_cast<const unsigned char*>(a);
    auto* q = static_cast<const unsigned char*>(b);
    for (; n; --n, ++p, ++q)
        if (*p != *q) return *p < *q ? -1 : 1;
    return 0;
}

size_t dosrt_strlen(const char* s) {
    const char* p = s;
    while (*p) ++p;
    return size_t(p - s);
}

int dosrt_strcmp(const char* a, const char* b) {
    while (*a && *a == *b) ++a, ++b;
    return (unsigned char)*a - (unsigned char)*b;
}

char* dosrt_strstr(const char* haystack, const char* needle) {
    if (!*needle) return const_cast<char*>(haystack);
    for (; *haystack; ++haystack) {
        const char* h = haystack;
        const char* n = needle;
        while (*h && *n && *h == *n) ++h, ++n;
        // Only a needle used up to its zero is a match; if the haystack ended first, n still
        // points at a character.
        if (!*n) return const_cast<char*>(haystack);
    }
    return nullptr;
}

}  // extern "C"
