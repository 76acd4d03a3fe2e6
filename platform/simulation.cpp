#include "platform/simulation.h"

#include <algorithm>
#include <atomic>
#include <chrono>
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
// round is at most MAX_ROUND, and sending a byte or changing a line takes a
// port write of about a microsecond.
constexpr uint64_t CROSSINGS_PER_ROUND = uint64_t(1) << 16;
constexpr int MAX_WORKERS = 256;
// Rounds follow each other within microseconds, far sooner than a sleeping
// thread wakes: a waiting thread spins this long before it sleeps (or, the
// caller waiting for the workers, yields).
constexpr auto SPIN_BEFORE_SLEEP = std::chrono::microseconds(200);

// Spins until `done()`, then, past SPIN_BEFORE_SLEEP, calls `rest()` between
// looks.
template <class Done, class Rest>
void spin_until(Done done, Rest rest) {
    for (int spins = 0; !done(); ++spins) {
        GV_CPU_RELAX();
        if ((spins & 255) != 255) continue;
        auto t0 = std::chrono::steady_clock::now();
        while (!done()) {
            for (int i = 0; i < 256 && !done(); ++i) GV_CPU_RELAX();
            if (std::chrono::steady_clock::now() - t0 > SPIN_BEFORE_SLEEP) rest();
        }
        return;
    }
}
}  // namespace

// The worker threads, the caller's own thread being worker 0. A machine runs
// on the same worker for good.
class Simulation::Pool {
public:
    Pool(int workers, int machines)
        : workers_(workers), block_(std::max(1, (machines + workers - 1) / workers)), mine_(size_t(workers)) {
        for (int w = 0; w < workers; ++w) outboxes_.push_back(std::make_unique<Outbox>(workers, &parity_));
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

    // Machines made one after another have their smaller parts side by
    // side in memory: each worker takes a run of neighbours, so that two
    // threads seldom write to one cache line.
    void attach(Simulation& sim, Machine& m) {
        m.sim_index_ = placed_++;
        m.sim_worker_ = (m.sim_index_ / block_) % workers_;
        m.outbox_ = outboxes_[size_t(m.sim_worker_)].get();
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

    // Runs a round and returns the least latency of the links after it.
    Nanos round(Nanos end) {
        end_ = end;
        start(Task::run);
        work(0);
        wait_workers();
        apply_shared();
        parity_ ^= 1;
        Nanos least = NEVER;
        for (const Plug* p : shared_links_) least = std::min(least, p->cross_machine_latency());
        for (const Least& l : least_) least = std::min(least, l.v);
        return least;
    }

    // A link between two machines of one worker has its latency looked at
    // there, once the worker's machines have run; the port of a machine on
    // another thread would cost a cache miss at every look from here.
    void sort_links(const std::vector<Plug*>& links) {
        shared_links_.clear();
        for (auto& l : local_links_) l.clear();
        for (Plug* p : links) {
            PortSide* near = p->attached_port();
            Machine* a = near ? &near->machine() : nullptr;
            Machine* b = p->far_machine();
            if (a && b && a->sim_ == b->sim_ && a->sim_ && a->sim_worker_ == b->sim_worker_)
                local_links_[size_t(a->sim_worker_)].push_back(p);
            else
                shared_links_.push_back(p);
        }
    }

    // Applies what the last round sent, so that between runs every machine's
    // queue holds all it has been sent.
    void flush() {
        for (int w = 0; w < workers_; ++w) deliver(w, parity_ ^ 1);
        apply_shared();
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
        spin_until([this] { return busy_.load(std::memory_order_acquire) == 0; }, [] { std::this_thread::yield(); });
    }

    void worker_main(int w) {
        uint64_t seen = 0;
        for (;;) {
            spin_until([&] { return generation_.load(std::memory_order_acquire) != seen; },
                       [&] {
                           sleepers_.fetch_add(1, std::memory_order_seq_cst);
                           if (generation_.load(std::memory_order_seq_cst) == seen)
                               generation_.wait(seen, std::memory_order_seq_cst);
                           sleepers_.fetch_sub(1, std::memory_order_seq_cst);
                       });
            seen = generation_.load(std::memory_order_acquire);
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
            m->run_until(end_);
        }
        Nanos least = NEVER;
        for (const Plug* p : local_links_[size_t(w)]) least = std::min(least, p->cross_machine_latency());
        least_[size_t(w)].v = least;
    }

    // Schedules on worker w's machines what was sent them in rounds of
    // parity `p`, in sender order. A receiver that came after its sender in
    // the round would have been sent it before it ran: those go ahead of what
    // it scheduled itself in that round.
    void deliver(int w, int p) {
        // Each worker's channel is in sender order already: merge them.
        std::vector<Crossing>* from[MAX_WORKERS];
        size_t at[MAX_WORKERS];
        int n = 0;
        for (auto& box : outboxes_) {
            std::vector<Crossing>& c = box->channel(p, w);
            if (c.empty()) continue;
            from[n] = &c;
            at[n++] = 0;
        }
        while (n > 0) {
            int best = 0;
            for (int k = 1; k < n; ++k)
                if ((*from[k])[at[k]].from < (*from[best])[at[best]].from) best = k;
            const Crossing& c = (*from[best])[at[best]];
            c.apply(c.to->events(), c, c.to_index > c.from);
            if (++at[best] == from[best]->size()) {
                from[best]->clear();
                from[best] = from[n - 1];
                at[best] = at[n - 1];
                --n;
            }
        }
    }

    // What the machines recorded in shared things, in machine order.
    void apply_shared() {
        size_t total = 0;
        for (auto& box : outboxes_) total += box->shared.size();
        if (total == 0) return;
        std::vector<std::pair<int, std::function<void()>>> all;
        all.reserve(total);
        for (auto& box : outboxes_) {
            for (auto& item : box->shared) all.push_back(std::move(item));
            box->shared.clear();
        }
        std::stable_sort(all.begin(), all.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        for (auto& item : all) item.second();
    }

    // The least latency of a worker's own links after its part of a round,
    // each on a cache line of its own.
    struct alignas(64) Least {
        Nanos v = NEVER;
    };

    const int workers_;
    const int block_;
    std::vector<std::vector<Plug*>> local_links_ = std::vector<std::vector<Plug*>>(size_t(workers_));
    std::vector<Plug*> shared_links_;
    std::vector<Least> least_ = std::vector<Least>(size_t(workers_));
    int placed_ = 0;
    std::vector<std::vector<Machine*>> mine_;  // by worker, in machine order
    std::vector<std::unique_ptr<Outbox>> outboxes_;  // by worker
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
    if (want_threads_ > 0) return std::min(want_threads_, MAX_WORKERS);
    int cpus = int(std::max(1u, std::thread::hardware_concurrency()));
    int n = int(machines_.size()) / MACHINES_PER_THREAD;
    return std::clamp(n, 1, std::min(cpus, MAX_AUTO_THREADS));
}

Nanos Simulation::round_length() const {
    Nanos len = NEVER;
    for (const Plug* p : links_) len = std::min(len, p->cross_machine_latency());
    return round_for(len);
}

Nanos Simulation::round_for(Nanos len) {
    if (len == NEVER) return 10 * MS;  // nothing joins the machines: rounds only pace the run
    // Modem-control lines cross at the end of a round, so a slow line's long
    // character time must not make them late by more than MAX_ROUND.
    return std::clamp(len, MIN_ROUND, MAX_ROUND);
}

void Simulation::start_threads() {
    threads_ = resolve_threads();
    if (threads_ > 1) {
        pool_ = std::make_unique<Pool>(threads_, int(machines_.size()));
        for (Machine* m : machines_) pool_->attach(*this, *m);
    }
}

void Simulation::run_pooled(Nanos t) {
    pool_->sort_links(links_);
    Nanos len = round_length();
    while (now_ < t) {
        Nanos end = std::min(t, now_ + len);
        len = round_for(pool_->round(end));
        now_ = end;
    }
    pool_->flush();
}

void Simulation::run_until(Nanos t) {
    if (threads_ == 0 && now_ < t) start_threads();
    if (pool_) return run_pooled(t);
    while (now_ < t) {
        Nanos end = std::min(t, now_ + round_length());
        for (Machine* m : machines_) m->run_until(end);
        now_ = end;
    }
}

}  // namespace pc
