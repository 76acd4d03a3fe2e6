// Finding the guest memory a run changed where it had no business to,
// without copying or comparing the whole megabyte for every input.
//
// A new machine's memory is zeros except where its set-up wrote, and the
// memory notes the pages written. So the mark keeps a copy of just those
// pages; after the run only the pages written since are compared, against
// that copy or against zeros.
#pragma once
#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/memory.h"

namespace gvfuzz {

class MemoryMark {
public:
    // Right after the set-up of a new machine, before the run.
    void take(pc::Memory& mem) {
        saved_.clear();
        for (uint32_t p = 0; p < pc::Memory::PAGES; ++p) {
            slot_[p] = -1;
            if (!mem.page_written(p)) continue;
            slot_[p] = int32_t(saved_.size());
            const uint8_t* page = mem.data() + (p << pc::Memory::PAGE_SHIFT);
            saved_.insert(saved_.end(), page, page + PAGE);
        }
        mem.forget_written();
    }

    // The first linear address where the run changed memory and
    // `allowed(address)` says no, or -1. Kept out of line so that the
    // coverage ignore list reaches it (its byte compares teach the fuzzer
    // nothing).
    template <class Allowed>
    [[gnu::noinline]] long change_not_allowed(const pc::Memory& mem, Allowed allowed) const {
        static const std::array<uint8_t, PAGE> zeros{};
        for (uint32_t p = 0; p < pc::Memory::PAGES; ++p) {
            if (!mem.page_written(p)) continue;
            const uint8_t* before = slot_[p] < 0 ? zeros.data() : saved_.data() + slot_[p];
            const uint8_t* after = mem.data() + (p << pc::Memory::PAGE_SHIFT);
            if (std::memcmp(before, after, PAGE) == 0) continue;
            for (uint32_t i = 0; i < PAGE; ++i)
                if (before[i] != after[i] && !allowed((p << pc::Memory::PAGE_SHIFT) + i))
                    return long((p << pc::Memory::PAGE_SHIFT) + i);
        }
        return -1;
    }

private:
    static constexpr uint32_t PAGE = 1u << pc::Memory::PAGE_SHIFT;
    std::array<int32_t, pc::Memory::PAGES> slot_{};
    std::vector<uint8_t> saved_;  // keeps its room from input to input
};

}  // namespace gvfuzz
