// Finding the guest memory a run changed where it had no business to.
#pragma once
#include <cstdint>
#include <cstring>

#include "platform/memory.h"

namespace gvfuzz {

// The first linear address where `after` differs from `before` and
// `allowed(address)` says no, or -1. Unchanged 4 KiB blocks are skipped whole.
template <class Allowed>
long change_not_allowed(const uint8_t* before, const uint8_t* after, Allowed allowed) {
    constexpr uint32_t BLOCK = 4096;
    for (uint32_t b = 0; b < pc::Memory::SIZE; b += BLOCK) {
        if (std::memcmp(before + b, after + b, BLOCK) == 0) continue;
        for (uint32_t lin = b; lin < b + BLOCK; ++lin)
            if (before[lin] != after[lin] && !allowed(lin)) return long(lin);
    }
    return -1;
}

}  // namespace gvfuzz
