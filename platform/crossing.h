// What a machine hands other machines while the machines of a round run at
// once, each on its worker thread: events for another machine's queue (a byte
// on a cable, a modem line changing) and changes to something the machines
// share (a line monitor). Each machine keeps them in its own outbox during the
// round; between rounds they are applied in machine order, so every queue
// gets them in the order, and with the rank among its own events, that a run
// with the machines taking turns gives.
#pragma once
#include <cstddef>
#include <cstring>
#include <functional>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/events.h"
#include "platform/types.h"

namespace pc {

class Machine;

struct Crossing {
    static constexpr size_t BYTES = 24;
    Machine* to = nullptr;
    int to_index = 0;  // the receiver's place in the simulation
    Nanos when = 0;
    // Schedules the closure on the receiver's queue; `ahead` puts it before
    // everything the receiver scheduled itself in the round it was sent in.
    void (*apply)(EventQueue& q, const Crossing& c, bool ahead) = nullptr;
    alignas(std::max_align_t) unsigned char fn[BYTES];
};

class Outbox {
public:
    explicit Outbox(int workers) : buckets_(size_t(2 * workers)) {}

    // Crossings are small plain closures (a port and a byte), kept in place.
    template <class F>
    void add(Machine* to, int to_index, int to_worker, Nanos when, F&& fn) {
        using D = std::decay_t<F>;
        static_assert(sizeof(D) <= Crossing::BYTES && alignof(D) <= alignof(std::max_align_t) &&
                          std::is_trivially_copyable_v<D> && std::is_trivially_destructible_v<D>,
                      "what crosses between machines is a small plain closure");
        Crossing& c = bucket(parity, to_worker).emplace_back();
        c.to = to;
        c.to_index = to_index;
        c.when = when;
        c.apply = &apply_as<D>;
        ::new (static_cast<void*>(c.fn)) D(std::forward<F>(fn));
    }
    // Sent in rounds of parity `p` to machines on worker `w`. The round
    // after reads what the round before wrote while new crossings go to the
    // other half.
    std::vector<Crossing>& bucket(int p, int w) { return buckets_[size_t(2 * w + p)]; }
    int workers() const { return int(buckets_.size() / 2); }

    int parity = 0;
    std::vector<std::function<void()>> shared;

private:
    template <class D>
    static void apply_as(EventQueue& q, const Crossing& c, bool ahead) {
        const D& fn = *std::launder(reinterpret_cast<const D*>(c.fn));
        if (ahead)
            q.schedule_reserved(c.when, fn);
        else
            q.schedule(c.when, fn);
    }
    std::vector<std::vector<Crossing>> buckets_;
};

}  // namespace pc
