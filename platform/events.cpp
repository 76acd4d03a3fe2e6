#include "platform/events.h"

namespace pc {

EventQueue::Id EventQueue::schedule(Nanos when, std::function<void()> fn) {
    Id id = next_id_++;
    heap_.push(Entry{when, id, std::move(fn)});
    if (!dirty_ && when < next_) next_ = when;
    return id;
}

void EventQueue::cancel(Id id) {
    if (id != 0 && id < next_id_) {
        cancelled_.insert(id);
        dirty_ = true;
    }
}

void EventQueue::drop_cancelled_top() {
    while (!heap_.empty()) {
        auto it = cancelled_.find(heap_.top().id);
        if (it == cancelled_.end()) return;
        cancelled_.erase(it);
        heap_.pop();
    }
}

bool EventQueue::run_due(Nanos now) {
    bool ran = false;
    for (;;) {
        drop_cancelled_top();
        if (heap_.empty() || heap_.top().when > now) return ran;
        // Move the callback out before popping: it may schedule more events.
        auto fn = std::move(const_cast<Entry&>(heap_.top()).fn);
        heap_.pop();
        dirty_ = true;
        fn();
        ran = true;
    }
}

}  // namespace pc
