// Several machines in one process, run conservatively: in each round every
// machine runs up to the same horizon, which lies no further ahead than the
// least latency of anything joining two machines. Whatever crosses between
// machines is scheduled no earlier than the horizon of the round it was sent
// in, so the result depends only on the inputs, never on the order the
// machines ran in.
//
// That also lets the machines of a round run at once on several OS threads.
// Each machine then stays on one worker thread for good (its code is only
// ever resumed there); what it sends another machine, or records in something
// they share, waits in its outbox until the round is over and is then applied
// in machine order, so every machine sees exactly what it sees when the
// machines take turns on one thread.
#pragma once
#include <memory>
#include <vector>

#include "platform/types.h"

namespace pc {

class Machine;
class Plug;

class Simulation {
public:
    static constexpr Nanos MIN_ROUND = 50 * US;
    static constexpr Nanos MAX_ROUND = 2 * MS;
    // With the automatic thread count, each thread gets at least this many
    // machines: a round of a busy machine at 9600 bps is a few hundred ns of
    // real time, while handing a round to other threads and waiting for them
    // all costs about a microsecond on an idle host, and far more on a busy
    // one, where any thread may lose its processor for a while and the
    // others wait. So a pair (pcsim) keeps to one thread, and the automatic
    // count stops at two: 64 busy PCs ran 1.2x to 1.5x faster on four threads
    // than on one with a few processors free, but 4x slower on a host whose
    // processors were all taken; on two threads they were never much slower.
    static constexpr int MACHINES_PER_THREAD = 16;
    static constexpr int MAX_AUTO_THREADS = 2;

    Simulation();
    ~Simulation();
    Simulation(const Simulation&) = delete;
    Simulation& operator=(const Simulation&) = delete;

    void add(Machine& m);
    // Plugs that join machines; their latency bounds a round.
    void add_link(Plug& p) { links_.push_back(&p); }
    const std::vector<Machine*>& machines() const { return machines_; }

    // How many OS threads run the machines of a round, the caller's own
    // among them: 1 runs them one after another on the caller's thread, 0
    // (the default) chooses from the number of machines and processors.
    // Fixed by the first round.
    void set_threads(int n);
    // The count the rounds use (so far as decided: 0 before the first round
    // with the automatic count).
    int threads() const;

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
    friend class Machine;
    class Pool;
    // A machine going away before the simulation.
    void forget(Machine& m);
    int resolve_threads() const;
    [[gnu::cold, gnu::noinline]] void start_threads();
    [[gnu::noinline]] void run_pooled(Nanos t);

    std::vector<Machine*> machines_;
    std::vector<Plug*> links_;
    Nanos now_ = 0;
    int want_threads_ = 0;
    int threads_ = 0;  // decided by the first round
    std::unique_ptr<Pool> pool_;
};

}  // namespace pc
