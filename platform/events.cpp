#include "platform/events.h"

#include <algorithm>
#include <utility>

namespace pc {

uint32_t EventQueue::slot_grow() {
    uint32_t i = uint32_t(slots_.size());
    if (i > SLOT_MASK) {
        std::fprintf(stderr, "fatal: more than %llu events at once\n", (unsigned long long)SLOT_MASK);
        std::abort();
    }
    slots_.emplace_back();
    pos_.push_back(0);
    return i;
}

void EventQueue::slot_free(uint32_t i) {
    disarm(i);
    Slot& s = slots_[i];
    ++s.gen;  // the Id of its last use no longer matches
    if (s.once) s.once = nullptr;
    s.fn = nullptr;
    s.owner = nullptr;
    s.next_free = free_;
    free_ = i + 1;
}

void EventQueue::renumber() {
    std::vector<Entry> order = heap_;
    std::sort(order.begin(), order.end(), before);
    // A sorted array is a heap.
    for (size_t i = 0; i < order.size(); ++i) place(i, Entry{order[i].when, (uint64_t(i + 1) << SLOT_BITS) | order[i].slot()});
    seq_ = order.size() + 1;
}

void EventQueue::cancel(Id id) {
    if (id == 0) return;
    uint32_t i = uint32_t(id & 0xFFFFFFFFu) - 1;
    uint32_t gen = uint32_t(id >> 32);
    if (i >= slots_.size()) return;
    Slot& s = slots_[i];
    // An event that has run (or its slot, since reused) is left alone.
    if (!s.one_shot || !pos_[i] || s.gen != gen) return;
    slot_free(i);
}

void EventQueue::run_due_slow(Nanos now) {
    while (next_ <= now) {
        uint32_t i = heap_.front().slot();
        remove_at(0);
        Slot& s = slots_[i];
        if (!s.one_shot) {
            s.fn(s.owner);
        } else if (s.inline_used) {
            // Copy the closure out and free its slot first: it may schedule
            // more. Out of the heap and holding no std::function, the slot
            // only has to go back on the free list.
            alignas(std::max_align_t) unsigned char closure[INLINE_BYTES];
            std::memcpy(closure, s.inline_fn, INLINE_BYTES);
            Callback run = s.fn;
            ++s.gen;
            s.fn = nullptr;
            s.next_free = free_;
            free_ = i + 1;
            run(closure);
        } else {
            std::function<void()> fn = std::move(s.once);
            slot_free(i);
            fn();
        }
    }
}

}  // namespace pc
