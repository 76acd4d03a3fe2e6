// Several machines in one process, run conservatively: in each round every
// machine runs up to the same horizon, which lies no further ahead than the
// least latency of anything joining two machines. Whatever crosses between
// machines is scheduled no earlier than the horizon of the round it was sent
// in, so the result depends only on the inputs, never on the order the
// machines ran in.
#pragma once
#include <algorithm>
#include <vector>

#include "platform/types.h"

namespace pc {

class Machine;
class Plug;

class Simulation {
public:
    static constexpr Nanos MIN_ROUND = 50 * US;
    static constexpr Nanos MAX_ROUND = 2 * MS;

    Simulation() = default;
    Simulation(const Simulation&) = delete;
    Simulation& operator=(const Simulation&) = delete;

    void add(Machine& m) { machines_.push_back(&m); }
    // Plugs that join machines; their latency bounds a round.
    void add_link(Plug& p) { links_.push_back(&p); }
    const std::vector<Machine*>& machines() const { return machines_; }

    Nanos now() const { return now_; }
    void run_until(Nanos t);
    void run_for(Nanos d) { run_until(now_ + d); }
    // Runs until `pred` holds (checked between rounds) or `limit` passes.
    template <class Pred>
    bool run_until_true(Pred pred, Nanos limit) {
        Nanos end = now_ + limit;
        while (!pred()) {
            if (now_ >= end) return false;
            run_until(std::min(end, now_ + round_length()));
        }
        return true;
    }
    Nanos round_length() const;
    // A round's length from the least latency of the links.
    static Nanos round_for(Nanos least);

private:
    std::vector<Machine*> machines_;
    std::vector<Plug*> links_;
    Nanos now_ = 0;
};

}  // namespace pc
