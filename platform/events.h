// The machine's queue of timed events (device state changes, clock ticks,
// bytes arriving on a line). Events at the same time run in the order they were
// scheduled, so a run is deterministic.
#pragma once
#include <cstdint>
#include <functional>
#include <queue>
#include <unordered_set>
#include <vector>

#include "platform/types.h"

namespace pc {

class EventQueue {
public:
    using Id = uint64_t;
    Id schedule(Nanos when, std::function<void()> fn);
    void cancel(Id id);
    // Time of the earliest pending event, NEVER when there is none.
    Nanos next_time() {
        if (dirty_) {
            drop_cancelled_top();
            next_ = heap_.empty() ? NEVER : heap_.top().when;
            dirty_ = false;
        }
        return next_;
    }
    // Removes and runs every event due at or before `now`, in order.
    // Returns true when at least one ran.
    bool run_due(Nanos now);
    size_t size() const { return heap_.size() - cancelled_.size(); }

private:
    struct Entry {
        Nanos when;
        Id id;
        std::function<void()> fn;
    };
    struct Later {
        bool operator()(const Entry& a, const Entry& b) const {
            return a.when != b.when ? a.when > b.when : a.id > b.id;
        }
    };
    void drop_cancelled_top();
    std::priority_queue<Entry, std::vector<Entry>, Later> heap_;
    std::unordered_set<Id> cancelled_;
    Id next_id_ = 1;
    // Every primitive asks for the next event's time: keep it at hand.
    Nanos next_ = NEVER;
    bool dirty_ = false;
};

}  // namespace pc
