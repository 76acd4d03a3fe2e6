// The machine's queue of timed events (device state changes, clock ticks,
// bytes arriving on a line). Events at the same time run in the order they were
// scheduled, so a run is deterministic.
//
// Devices own their timers (Timer): a slot in the queue holding a plain
// callback, armed for one time at a time. The heap holds only small records
// (time, sequence number, slot, generation); re-arming or cancelling a timer
// bumps its slot's generation, and a record whose generation no longer
// matches is dropped when it comes to the top. One-shot closures (a byte
// crossing a cable, a test's scripted input) use the same slots.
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
    EventQueue(const EventQueue&) = delete;
    EventQueue& operator=(const EventQueue&) = delete;

    // A one-shot event; the Id cancels it until it has run. Small plain
    // closures (a byte and the port it goes to) are kept in the slot itself.
    template <class F>
    Id schedule(Nanos when, F&& fn) {
        using D = std::decay_t<F>;
        if constexpr (sizeof(D) <= INLINE_BYTES && alignof(D) <= alignof(std::max_align_t) &&
                      std::is_trivially_copyable_v<D> && std::is_trivially_destructible_v<D>) {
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

    // Time of the earliest pending event, NEVER when there is none. Always
    // exact: cancelled records never stay at the top.
    Nanos next_time() const { return next_; }
    // Removes and runs every event due at or before `now`, in order.
    // Returns true when at least one ran.
    bool run_due(Nanos now) {
        if (next_ > now) return false;
        run_due_slow(now);
        return true;
    }
    size_t size() const { return pending_; }

private:
    friend class Timer;
    static constexpr size_t INLINE_BYTES = 24;
    struct Slot {
        uint32_t gen = 0;
        bool armed = false;
        bool one_shot = false;
        bool inline_used = false;
        Callback fn = nullptr;  // a timer's callback; for an inline closure, its runner
        void* owner = nullptr;
        uint32_t next_free = 0;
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
    struct Record {
        Nanos when;
        uint64_t seq;
        uint32_t slot;
        uint32_t gen;
    };

    uint32_t slot_new(Callback fn, void* owner, bool one_shot);
    void slot_free(uint32_t slot);
    void arm(uint32_t slot, Nanos when);
    void disarm(uint32_t slot);
    bool stale(const Record& r) const { return slots_[r.slot].gen != r.gen; }
    void heap_push(const Record& r);
    void heap_pop();
    // Drops cancelled records off the top and refreshes next_.
    void settle();
    void run_due_slow(Nanos now);

    std::vector<Record> heap_;
    std::vector<Slot> slots_;
    uint32_t free_ = 0;  // 1 + index of the first free slot, 0 none
    uint64_t seq_ = 1;
    size_t pending_ = 0;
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
    bool armed() const { return q_.slots_[slot_].armed; }

private:
    static constexpr uint32_t NONE = UINT32_MAX;
    EventQueue& q_;
    uint32_t slot_;
};

}  // namespace pc
