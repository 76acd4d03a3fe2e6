#include "platform/events.h"

#include <cstdio>
#include <cstdlib>
#include <utility>

namespace pc {

uint32_t EventQueue::slot_new(Callback fn, void* owner, bool one_shot) {
    uint32_t i;
    if (free_) {
        i = free_ - 1;
        free_ = slots_[i].next_free;
    } else {
        i = uint32_t(slots_.size());
        slots_.emplace_back();
    }
    Slot& s = slots_[i];
    s.one_shot = one_shot;
    s.inline_used = false;
    s.fn = fn;
    s.owner = owner;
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

// Moving a hole rather than swapping halves the stores.
void EventQueue::sift_up(size_t i, Entry e) {
    while (i > 0) {
        size_t parent = (i - 1) / 2;
        if (!before(e, heap_[parent])) break;
        place(i, heap_[parent]);
        i = parent;
    }
    place(i, e);
}

void EventQueue::sift_down(size_t i, Entry e) {
    const size_t n = heap_.size();
    for (;;) {
        size_t child = 2 * i + 1;
        if (child >= n) break;
        if (child + 1 < n && before(heap_[child + 1], heap_[child])) ++child;
        if (!before(heap_[child], e)) break;
        place(i, heap_[child]);
        i = child;
    }
    place(i, e);
}

void EventQueue::remove_at(size_t i) {
    slots_[heap_[i].slot].pos = 0;
    Entry last = heap_.back();
    heap_.pop_back();
    if (i < heap_.size()) {
        if (i > 0 && before(last, heap_[(i - 1) / 2]))
            sift_up(i, last);
        else
            sift_down(i, last);
    }
    next_ = heap_.empty() ? NEVER : heap_.front().when;
}

void EventQueue::arm(uint32_t i, Nanos when) {
    Slot& s = slots_[i];
    Entry e{when, seq_++, i};
    if (s.pos) {
        // Moved: a later sequence number, and either way from where it was.
        size_t at = s.pos - 1;
        if (at > 0 && before(e, heap_[(at - 1) / 2]))
            sift_up(at, e);
        else
            sift_down(at, e);
    } else {
        heap_.push_back(e);
        sift_up(heap_.size() - 1, e);
    }
    next_ = heap_.front().when;
}

void EventQueue::disarm(uint32_t i) {
    if (slots_[i].pos) remove_at(slots_[i].pos - 1);
}

void EventQueue::cancel(Id id) {
    if (id == 0) return;
    uint32_t i = uint32_t(id & 0xFFFFFFFFu) - 1;
    uint32_t gen = uint32_t(id >> 32);
    if (i >= slots_.size()) return;
    Slot& s = slots_[i];
    // An event that has run (or its slot, since reused) is left alone.
    if (!s.one_shot || !s.pos || s.gen != gen) return;
    slot_free(i);
}

void EventQueue::run_due_slow(Nanos now) {
    while (next_ <= now) {
        uint32_t i = heap_.front().slot;
        remove_at(0);
        Slot& s = slots_[i];
        if (!s.one_shot) {
            s.fn(s.owner);
        } else if (s.inline_used) {
            // Copy the closure out and free its slot first: it may schedule more.
            alignas(std::max_align_t) unsigned char closure[INLINE_BYTES];
            std::memcpy(closure, s.inline_fn, INLINE_BYTES);
            Callback run = s.fn;
            slot_free(i);
            run(closure);
        } else {
            std::function<void()> fn = std::move(s.once);
            slot_free(i);
            fn();
        }
    }
}

void EventQueue::reserve_exhausted() {
    std::fprintf(stderr, "fatal: more events than reserved for one round\n");
    std::abort();
}

}  // namespace pc
