#include "platform/simulation.h"

#include <algorithm>
#include <atomic>
#include <thread>

#include "platform/crossing.h"
#include "platform/machine.h"
#include "platform/serial_line.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define GV_CPU_RELAX() _mm_pause()
#else
#define GV_CPU_RELAX() std::atomic_signal_fence(std::memory_order_seq_cst)
#endif

namespace pc {

namespace {
// More crossings than this into one machine in one round cannot happen: a
// round is at most MAX_ROUND and every primitive costs time.
constexpr uint64_t CROSSINGS_PER_ROUND = uint64_t(1) << 24;
// Rounds follow each other within microseconds, far sooner than a sleeping
// thread wakes: a waiting thread spins this long before it sleeps.
constexpr int SPINS_BEFORE_SLEEP = 1 << 14;
constexpr int SPINS_BEFORE_YIELD = 1 << 10;
}  // namespace

// The worker threads, the caller's own thread being worker 0. Machine k runs
// on worker k % workers for good.
class Simulation::Pool {
public:
    Pool(int workers) : workers_(workers), mine_(size_t(workers)) {
        for (int w = 1; w < workers; ++w) threads_.emplace_back([this, w] { worker_main(w); });
    }

    ~Pool() {
        // Machine code that ran on a worker is unwound there; the caller's
        // own machines keep theirs.
        start(Task::unwind);
        wait_workers();
        flush();
        start(Task::stop);
        for (auto& t : threads_) t.join();
        for (auto& machines : mine_)
            for (Machine* m : machines) {
                m->outbox_ = nullptr;
                m->sim_ = nullptr;
            }
    }

    void attach(Simulation& sim, Machine& m) {
        m.sim_index_ = int(outboxes_.size());
        m.sim_worker_ = m.sim_index_ % workers_;
        outboxes_.push_back(std::make_unique<Outbox>(workers_));
        m.outbox_ = outboxes_.back().get();
        m.sim_ = &sim;
        mine_[size_t(m.sim_worker_)].push_back(&m);
    }

    // Between runs, when nothing is waiting in any outbox. The machine's
    // place (and so every other machine's) stays as it was.
    void forget(Machine& m) {
        auto& list = mine_[size_t(m.sim_worker_)];
        list.erase(std::find(list.begin(), list.end(), &m));
        m.outbox_ = nullptr;
        m.sim_ = nullptr;
    }

    void round(Nanos end) {
        end_ = end;
        start(Task::run);
        work(0);
        wait_workers();
        // What the machines recorded in shared things, in machine order.
        for (auto& box : outboxes_) {
            if (box->shared.empty()) continue;
            for (auto& fn : box->shared) fn();
            box->shared.clear();
        }
        parity_ ^= 1;
    }

    // Applies what the last round sent, so that between runs every machine's
    // queue holds all it has been sent.
    void flush() {
        for (int w = 0; w < workers_; ++w) deliver(w, parity_ ^ 1);
    }

private:
    enum class Task { run, unwind, stop };

    void start(Task t) {
        task_ = t;
        busy_.store(workers_ - 1, std::memory_order_relaxed);
        generation_.fetch_add(1, std::memory_order_seq_cst);
        if (sleepers_.load(std::memory_order_seq_cst) > 0) generation_.notify_all();
    }

    void wait_workers() {
        for (int spins = 0; busy_.load(std::memory_order_acquire) != 0; ++spins) {
            if (spins < SPINS_BEFORE_YIELD)
                GV_CPU_RELAX();
            else
                std::this_thread::yield();
        }
    }

    void worker_main(int w) {
        uint64_t seen = 0;
        for (;;) {
            uint64_t g;
            for (int spins = 0; (g = generation_.load(std::memory_order_acquire)) == seen; ++spins) {
                if (spins < SPINS_BEFORE_SLEEP) {
                    GV_CPU_RELAX();
                    continue;
                }
                sleepers_.fetch_add(1, std::memory_order_seq_cst);
                if (generation_.load(std::memory_order_seq_cst) == seen) generation_.wait(seen, std::memory_order_seq_cst);
                sleepers_.fetch_sub(1, std::memory_order_seq_cst);
                spins = 0;
            }
            seen = g;
            if (task_ == Task::stop) return;
            if (task_ == Task::unwind) {
                for (Machine* m : mine_[size_t(w)]) m->end_code();
            } else {
                work(w);
            }
            busy_.fetch_sub(1, std::memory_order_release);
        }
    }

    // Worker w's part of a round: first what the round before sent its
    // machines, then the machines themselves.
    void work(int w) {
        deliver(w, parity_ ^ 1);
        for (Machine* m : mine_[size_t(w)]) {
            m->events().reserve(CROSSINGS_PER_ROUND);
            m->outbox_->parity = parity_;
            m->run_until(end_);
        }
    }

    // Schedules on worker w's machines what was sent them in rounds of
    // parity `p`, sender by sender in machine order. A receiver that came
    // after its sender in the round would have been sent it before it ran:
    // those go ahead of what it scheduled itself in that round.
    void deliver(int w, int p) {
        for (size_t i = 0; i < outboxes_.size(); ++i) {
            std::vector<Crossing>& b = outboxes_[i]->bucket(p, w);
            if (b.empty()) continue;
            for (const Crossing& c : b) c.apply(c.to->events(), c, size_t(c.to_index) > i);
            b.clear();
        }
    }

    const int workers_;
    std::vector<std::vector<Machine*>> mine_;  // by worker, in machine order
    std::vector<std::unique_ptr<Outbox>> outboxes_;  // by machine
    std::vector<std::thread> threads_;
    // Written by the caller between rounds, read by the workers after
    // `generation_` tells them a round has begun.
    Task task_ = Task::run;
    Nanos end_ = 0;
    int parity_ = 0;
    alignas(64) std::atomic<uint64_t> generation_{0};
    alignas(64) std::atomic<int> busy_{0};
    alignas(64) std::atomic<int> sleepers_{0};
};

Simulation::Simulation() = default;
Simulation::~Simulation() = default;

void Simulation::add(Machine& m) {
    machines_.push_back(&m);
    if (pool_) pool_->attach(*this, m);
}

void Simulation::forget(Machine& m) {
    machines_.erase(std::find(machines_.begin(), machines_.end(), &m));
    if (pool_) pool_->forget(m);
}

void Simulation::set_threads(int n) {
    if (threads_ == 0) want_threads_ = std::max(0, n);
}

int Simulation::threads() const { return threads_; }

int Simulation::resolve_threads() const {
    if (want_threads_ > 0) return want_threads_;
    int cpus = int(std::max(1u, std::thread::hardware_concurrency()));
    int n = int(machines_.size()) / MACHINES_PER_THREAD;
    return std::clamp(n, 1, std::min(cpus, MAX_AUTO_THREADS));
}

Nanos Simulation::round_length() const {
    Nanos len = NEVER;
    for (const Plug* p : links_) len = std::min(len, p->cross_machine_latency());
    if (len == NEVER) return 10 * MS;  // nothing joins the machines: rounds only pace the run
    // Modem-control lines cross at the end of a round, so a slow line's long
    // character time must not make them late by more than MAX_ROUND.
    return std::clamp(len, MIN_ROUND, MAX_ROUND);
}

void Simulation::run_until(Nanos t) {
    if (now_ >= t) return;
    if (threads_ == 0) {
        threads_ = resolve_threads();
        if (threads_ > 1) {
            pool_ = std::make_unique<Pool>(threads_);
            for (Machine* m : machines_) pool_->attach(*this, *m);
        }
    }
    if (!pool_) {
        while (now_ < t) {
            Nanos end = std::min(t, now_ + round_length());
            for (Machine* m : machines_) m->run_until(end);
            now_ = end;
        }
        return;
    }
    while (now_ < t) {
        Nanos end = std::min(t, now_ + round_length());
        pool_->round(end);
        now_ = end;
    }
    pool_->flush();
}

}  // namespace pc
