/*
 * Fills two places with one pattern and later compares them byte by byte; canaries_intact tells
 * something only once canaries_set has run.
 */
#include "dosrt/runtime.h"

namespace dosrt {

namespace {

constexpr uint8_t CANARY[CANARY_BYTES] = {0xC5, 0x3A, 0x5C, 0xA3, 0x71, 0x8E, 0x17, 0xE8,
                                          0xC5, 0x3A, 0x5C, 0xA3, 0x71, 0x8E, 0x17, 0xE8};

// Stacks grow downward, so one that runs too deep reaches these bytes.
char* const places[] = {dosrt_isr_stack, __end};

}  // namespace

void canaries_set() {
    for (char* p : places)
        for (int i = 0; i < CANARY_BYTES; ++i) p[i] = char(CANARY[i]);
}

bool canaries_intact() {
    for (const char* p : places)
        for (int i = 0; i < CANARY_BYTES; ++i)
            if (uint8_t(p[i]) != CANARY[i]) return false;
    return true;
}

}  // namespace dosrt
