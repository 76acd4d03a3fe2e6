// What a machine hands other machines while the machines of a round run at
// once, each on its worker thread: events for another machine's queue (a byte
// on a cable, a modem line changing) and changes to something the machines
// share (a line monitor). Each worker keeps them in its own outbox during the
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
    int from = 0;      // the sender's place in the simulation
    int to_index = 0;  // the receiver's
    Machine* to = nullptr;
    Nanos when = 0;
    // Schedules the closure on the receiver's queue; `ahead` puts it before
    // everything the receiver scheduled itself in the round it was sent in.
    void (*apply)(EventQueue& q, const Crossing& c, bool ahead) = nullptr;
    alignas(std::max_align_t) unsigned char fn[BYTES];
};

// One worker's outbox. Only its own thread writes it during a round; the
// workers of the receivers read it after. Its machines run in the order of
// their places, so each channel is in sender order.
class alignas(64) Outbox {
public:
    Outbox(int workers, const int* parity) : channels_(size_t(2 * workers)), parity_(parity) {}

    // Crossings are small plain closures (a port and a byte), kept in place.
    template <class F>
    void add(int from, Machine* to, int to_index, int to_worker, Nanos when, F&& fn) {
        using D = std::decay_t<F>;
        static_assert(sizeof(D) <= Crossing::BYTES && alignof(D) <= alignof(std::max_align_t) &&
                          std::is_trivially_copyable_v<D> && std::is_trivially_destructible_v<D>,
                      "what crosses between machines is a small plain closure");
        Crossing& c = channel(*parity_, to_worker).emplace_back();
        c.from = from;
        c.to = to;
        c.to_index = to_index;
        c.when = when;
        c.apply = &apply_as<D>;
        ::new (static_cast<void*>(c.fn)) D(std::forward<F>(fn));
    }
    // Sent in rounds of parity `p` to machines on worker `w`. The round
    // after reads what the round before wrote while new crossings go to the
    // other half.
    std::vector<Crossing>& channel(int p, int w) { return channels_[size_t(2 * w + p)].v; }

    // What changes shared things, with the place of the machine it is from.
    std::vector<std::pair<int, std::function<void()>>> shared;

private:
    template <class D>
    static void apply_as(EventQueue& q, const Crossing& c, bool ahead) {
        const D& fn = *std::launder(reinterpret_cast<const D*>(c.fn));
        if (ahead)
            q.schedule_reserved(c.when, fn);
        else
            q.schedule(c.when, fn);
    }
    // Each on a cache line of its own: the receivers' workers read them.
    struct alignas(64) Channel {
        std::vector<Crossing> v;
    };
    std::vector<Channel> channels_;
    const int* parity_;
};

}  // namespace pc
