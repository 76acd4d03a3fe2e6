// The C library subset a DOS program of ours links: memory and string
// functions, strtol, and snprintf with the conversions our programs use
// (d i u x X c s %, the flags - 0 + space, a width and a precision, either
// possibly *, and the h and l sizes). On DOS the standard names are these
// functions; the host build tests them under these names.
#pragma once
#include <stdarg.h>
#include <stddef.h>

extern "C" {
void* dosrt_memcpy(void* dst, const void* src, size_t n);
void* dosrt_memmove(void* dst, const void* src, size_t n);
void* dosrt_memset(void* dst, int c, size_t n);
int dosrt_memcmp(const void* a, const void* b, size_t n);
size_t dosrt_strlen(const char* s);
int dosrt_strcmp(const char* a, const char* b);
char* dosrt_strstr(const char* haystack, const char* needle);
long dosrt_strtol(const char* s, char** end, int base);
int dosrt_vsnprintf(char* buf, size_t size, const char* fmt, va_list ap);
int dosrt_snprintf(char* buf, size_t size, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
}
