// What compiled C++ needs from its run-time on DOS. There is no heap: the
// deleting destructors that virtual destructors bring along are never
// called, since every object lives in static storage; nor do static objects
// get destroyed, because a DOS program ends through DOS directly.
#include <stddef.h>

void operator delete(void*) noexcept {}
void operator delete(void*, size_t) noexcept {}

extern "C" {
void* __dso_handle = nullptr;
int __cxa_atexit(void (*)(void*), void*, void*) { return 0; }
void __cxa_pure_virtual() {
    for (;;) asm volatile("hlt");
}
}
