#include "platform/events.h"

#include <utility>

namespace pc {

namespace {
// Earlier time first; at the same time, the one scheduled first.
template <class R>
bool before(const R& a, const R& b) {
    return a.when != b.when ? a.when < b.when : a.seq < b.seq;
}
}  // namespace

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
    s.armed = false;
    s.one_shot = one_shot;
    s.inline_used = false;
    s.fn = fn;
    s.owner = owner;
    return i;
}

void EventQueue::slot_free(uint32_t i) {
    disarm(i);
    Slot& s = slots_[i];
    s.once = nullptr;
    s.fn = nullptr;
    s.owner = nullptr;
    s.next_free = free_;
    free_ = i + 1;
}

// A binary heap kept by hand: the queue is small and hot, and moving a hole
// rather than swapping halves the stores.
void EventQueue::heap_push(const Record& r) {
    size_t i = heap_.size();
    heap_.push_back(r);
    Record* h = heap_.data();
    while (i > 0) {
        size_t parent = (i - 1) / 2;
        if (!before(r, h[parent])) break;
        h[i] = h[parent];
        i = parent;
    }
    h[i] = r;
}

void EventQueue::heap_pop() {
    Record last = heap_.back();
    heap_.pop_back();
    size_t n = heap_.size();
    if (n == 0) return;
    Record* h = heap_.data();
    size_t i = 0;
    for (;;) {
        size_t child = 2 * i + 1;
        if (child >= n) break;
        if (child + 1 < n && before(h[child + 1], h[child])) ++child;
        if (!before(h[child], last)) break;
        h[i] = h[child];
        i = child;
    }
    h[i] = last;
}

void EventQueue::settle() {
    while (!heap_.empty() && stale(heap_.front())) heap_pop();
    next_ = heap_.empty() ? NEVER : heap_.front().when;
}

void EventQueue::arm(uint32_t i, Nanos when) {
    Slot& s = slots_[i];
    bool moved_top = false;
    if (s.armed) {
        moved_top = !heap_.empty() && heap_.front().slot == i;
        --pending_;
    }
    ++s.gen;
    s.armed = true;
    ++pending_;
    heap_push(Record{when, seq_++, i, s.gen});
    if (moved_top)
        settle();
    else if (when < next_)
        next_ = when;
}

void EventQueue::disarm(uint32_t i) {
    Slot& s = slots_[i];
    if (!s.armed) return;
    ++s.gen;
    s.armed = false;
    --pending_;
    if (!heap_.empty() && heap_.front().slot == i) settle();
}

void EventQueue::cancel(Id id) {
    if (id == 0) return;
    uint32_t i = uint32_t(id & 0xFFFFFFFFu) - 1;
    uint32_t gen = uint32_t(id >> 32);
    if (i >= slots_.size()) return;
    Slot& s = slots_[i];
    // An event that has run (or its slot, since reused) is left alone.
    if (!s.one_shot || !s.armed || s.gen != gen) return;
    slot_free(i);
}

void EventQueue::run_due_slow(Nanos now) {
    while (!heap_.empty() && heap_.front().when <= now) {
        Record r = heap_.front();
        heap_pop();
        if (stale(r)) continue;
        Slot& s = slots_[r.slot];
        s.armed = false;
        --pending_;
        settle();
        if (s.one_shot && s.inline_used) {
            // Copy the closure out and free its slot first: it may schedule more.
            alignas(std::max_align_t) unsigned char closure[INLINE_BYTES];
            std::memcpy(closure, s.inline_fn, INLINE_BYTES);
            Callback run = s.fn;
            slot_free(r.slot);
            run(closure);
        } else if (s.one_shot) {
            std::function<void()> fn = std::move(s.once);
            slot_free(r.slot);
            fn();
        } else {
            s.fn(s.owner);
        }
    }
    settle();
}

}  // namespace pc
