// The machine's queue of timed events (device state changes, clock ticks,
// bytes arriving on a line). Events at the same time run in the order they were
// scheduled, so a run is deterministic.
//
// Devices own their timers (Timer): a slot in the queue holding a plain
// callback, armed for one time at a time. The queue is a binary heap of armed
// slots that knows where each slot sits in it, so re-arming or cancelling a
// timer moves or removes its one entry: nothing dead is ever left in the heap,
// and the earliest time is always its top. One-shot closures (a byte crossing
// a cable, a test's scripted input) use the same slots; their Id carries the
// slot's generation, so an Id that has run or was cancelled never touches the
// slot's next use.
#pragma once
#include <cstdint>
#include <cstddef>
#include <cstring>
#include <functional>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/types.h"

namespace pc {

class EventQueue {
public:
    using Id = uint64_t;
    using Callback = void (*)(void* owner);

    EventQueue() = default;
    // For tests: scheduling order numbered from `first`, near the end of its range.
    explicit EventQueue(uint64_t first) : seq_(first) {}
    EventQueue(const EventQueue&) = delete;
    EventQueue& operator=(const EventQueue&) = delete;

    // Whether a closure of type D is kept in its slot (no allocation).
    static constexpr size_t INLINE_BYTES = 24;
    template <class D>
    static constexpr bool kept_inline = sizeof(D) <= INLINE_BYTES && alignof(D) <= alignof(std::max_align_t) &&
                                        std::is_trivially_copyable_v<D> && std::is_trivially_destructible_v<D>;

    // A one-shot event; the Id cancels it until it has run. Small plain
    // closures (a byte and the port it goes to) are kept in the slot itself.
    template <class F>
    Id schedule(Nanos when, F&& fn) {
        using D = std::decay_t<F>;
        if constexpr (kept_inline<D>) {
            uint32_t i = slot_new(&run_inline<D>, nullptr, true);
            Slot& s = slots_[i];
            ::new (static_cast<void*>(s.inline_fn)) D(std::forward<F>(fn));
            s.inline_used = true;
            return arm_one_shot(i, when);
        } else {
            uint32_t i = slot_new(nullptr, nullptr, true);
            slots_[i].once = std::function<void()>(std::forward<F>(fn));
            return arm_one_shot(i, when);
        }
    }
    void cancel(Id id);

    // Time of the earliest pending event, NEVER when there is none.
    Nanos next_time() const { return next_; }
    // Removes and runs every event due at or before `now`, in order.
    // Returns true when at least one ran.
    bool run_due(Nanos now) {
        if (next_ > now) return false;
        run_due_slow(now);
        return true;
    }
    size_t size() const { return heap_.size(); }

private:
    friend class Timer;
    struct Slot {
        uint32_t gen = 0;  // a one-shot's use of the slot, for its Id
        bool one_shot = false;
        bool inline_used = false;
        uint32_t next_free = 0;
        Callback fn = nullptr;  // a timer's callback; for an inline closure, its runner
        void* owner = nullptr;
        alignas(std::max_align_t) unsigned char inline_fn[INLINE_BYTES];
        std::function<void()> once;
    };
    template <class D>
    static void run_inline(void* closure) {
        (*static_cast<D*>(closure))();
    }
    Id arm_one_shot(uint32_t slot, Nanos when) {
        arm(slot, when);
        return (Id(slots_[slot].gen) << 32) | (slot + 1);
    }
    // A heap entry is two words, so that it moves in registers: the time, and
    // the order of scheduling above the slot's index. Sequence numbers run out
    // after 2^40 arms (days of a busy machine); the queue then numbers its
    // entries afresh, keeping their order.
    static constexpr int SLOT_BITS = 24;
    static constexpr uint64_t SLOT_MASK = (uint64_t(1) << SLOT_BITS) - 1;
    static constexpr uint64_t SEQ_END = uint64_t(1) << (64 - SLOT_BITS);
    struct Entry {
        Nanos when;
        uint64_t key;  // sequence << SLOT_BITS | slot
        uint32_t slot() const { return uint32_t(key & SLOT_MASK); }
    };
    // Earlier time first; at the same time, the one scheduled first.
    static bool before(const Entry& a, const Entry& b) { return a.when != b.when ? a.when < b.when : a.key < b.key; }

    uint32_t slot_new(Callback fn, void* owner, bool one_shot) {
        uint32_t i;
        if (free_) {
            i = free_ - 1;
            free_ = slots_[i].next_free;
        } else {
            i = slot_grow();
        }
        Slot& s = slots_[i];
        s.one_shot = one_shot;
        s.inline_used = false;
        s.fn = fn;
        s.owner = owner;
        return i;
    }
    // A slot added at the end; the free list is empty.
    uint32_t slot_grow();
    void slot_free(uint32_t slot);
    void arm(uint32_t slot, Nanos when) {
        if (seq_ == SEQ_END) renumber();
        Entry e{when, (seq_++ << SLOT_BITS) | slot};
        if (uint32_t p = pos_[slot]) {
            // Moved: a later sequence number, and either way from where it was.
            size_t at = p - 1;
            if (at > 0 && before(e, heap_[(at - 1) / 2]))
                sift_up(at, e);
            else
                sift_down(at, e);
        } else {
            heap_.emplace_back();
            sift_up(heap_.size() - 1, e);
        }
        next_ = heap_.front().when;
    }
    void disarm(uint32_t slot) {
        if (uint32_t p = pos_[slot]) remove_at(p - 1);
    }
    // Puts `e` at heap place `i` or wherever it has to move from there.
    void sift_up(size_t i, Entry e) {
        // Moving a hole rather than swapping halves the stores.
        while (i > 0) {
            size_t parent = (i - 1) / 2;
            if (!before(e, heap_[parent])) break;
            place(i, heap_[parent]);
            i = parent;
        }
        place(i, e);
    }
    void sift_down(size_t i, Entry e) {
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
    void place(size_t i, Entry e) {
        heap_[i] = e;
        pos_[e.slot()] = uint32_t(i + 1);
    }
    // Takes the entry at place `i` out of the heap.
    void remove_at(size_t i) {
        pos_[heap_[i].slot()] = 0;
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
    [[gnu::cold, gnu::noinline]] void renumber();
    void run_due_slow(Nanos now);

    std::vector<Entry> heap_;
    std::vector<Slot> slots_;
    // 1 + a slot's place in the heap while armed, 0 while not; apart from the
    // slots, which the heap's moves need not touch.
    std::vector<uint32_t> pos_;
    uint32_t free_ = 0;  // 1 + index of the first free slot, 0 none
    uint64_t seq_ = 1;
    // Every primitive asks for the next event's time: keep it at hand.
    Nanos next_ = NEVER;
};

// A device's own timer: one callback, armed for at most one time. Arming it
// again moves it; destroying it cancels it.
class Timer {
public:
    Timer(EventQueue& q, void* owner, EventQueue::Callback fn) : q_(q), slot_(q.slot_new(fn, owner, false)) {}
    // A timer calling member function `M` of `obj`.
    template <auto M, class T>
    static Timer of(EventQueue& q, T* obj) {
        return Timer(q, obj, [](void* p) { (static_cast<T*>(p)->*M)(); });
    }
    ~Timer() {
        if (slot_ != NONE) q_.slot_free(slot_);
    }
    Timer(Timer&& o) noexcept : q_(o.q_), slot_(o.slot_) { o.slot_ = NONE; }
    Timer(const Timer&) = delete;
    Timer& operator=(const Timer&) = delete;

    void arm(Nanos when) { q_.arm(slot_, when); }
    void cancel() { q_.disarm(slot_); }
    bool armed() const { return q_.pos_[slot_] != 0; }

private:
    static constexpr uint32_t NONE = UINT32_MAX;
    EventQueue& q_;
    uint32_t slot_;
};

}  // namespace pc
