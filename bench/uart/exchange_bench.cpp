// Two PCs joined by a null-modem cable, each sending continuously with a
// polled transmitter and taking what arrives in its receive interrupt; and
// many such pairs in one process. The figure that matters is simulated
// seconds per real second ("x_realtime"); the idle pair, same machines and
// cable with nothing sent, is the baseline. The second argument is the number
// of threads the simulation runs its machines on.
//
// Figures of one run of bench/compare.sh against the single-threaded
// simulation, on the 15-core host shared with a fuzz campaign (nice 19) and
// other builds, medians of 5 (ratios to the single-threaded build):
//   64 PCs at 9600 bps:  1 thread 0.63 to 1.21 (noise), 2 threads 0.89,
//                        4 threads 1.50 (83x real time), 8 threads 0.04
//   busy pair at 9600:   1 thread 1.00, 2 threads 0.31
//   busy pair at 115200: 1 thread 1.03 to 1.33, 2 threads 0.27
//   idle pair:           2 threads 0.10 (a round handed to a second thread
//                        and waited for costs about 0.8 us more)
// A round of 64 busy PCs at 9600 bps is some 17 us of work on one thread;
// with the threads waiting for each other every round, one thread losing its
// processor to another process holds all of them up, so on a busy host the
// gain stops at about four threads and turns into a loss beyond.
// A later run (bench/compare.sh -b 5fbf2dc -p, the PGO build against the
// plain old one, twelve campaign jobs at nice 19 beside it): 64 PCs 81x real
// time on 1 thread, 100x on 2, 10x on 4, 2x on 8 - with every processor
// taken, four threads lost, hence an automatic count of at most two.
#include <benchmark/benchmark.h>

#include <chrono>

#include "bench/uart/busy_pair.h"

namespace {

using pc::SEC;

// range(0): simulated seconds; range(1): threads.
void run(benchmark::State& state, int pairs, bool send, busy::Line line) {
    const pc::Nanos span = pc::Nanos(state.range(0)) * SEC;
    const int threads = int(state.range(1));
    double simulated = 0, real = 0;
    long bytes = 0;
    for (auto _ : state) {
        busy::Rig rig(pairs, send, line);
        busy::set_threads(rig.sim, threads);
        auto t0 = std::chrono::steady_clock::now();
        rig.sim.run_until(span);
        real += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        simulated += double(span) / SEC;
        bytes += rig.received();
    }
    state.counters["x_realtime"] = simulated / real;
    state.counters["bytes_per_sim_s"] = double(bytes) / simulated;
}

void BM_IdlePairBaseline(benchmark::State& state) { run(state, 1, false, {}); }
void BM_ExchangeAt9600(benchmark::State& state) { run(state, 1, true, {}); }
void BM_ExchangeAt115200(benchmark::State& state) { run(state, 1, true, {.divisor = 1}); }
void BM_ExchangeAt115200Fifo(benchmark::State& state) { run(state, 1, true, {.divisor = 1, .fifo = true}); }
// 64 busy PCs in one process: 32 pairs, each on its own cable.
void BM_Exchange64PcsAt9600(benchmark::State& state) { run(state, 32, true, {}); }

}  // namespace

BENCHMARK(BM_IdlePairBaseline)->Args({60, 1})->Args({60, 2})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExchangeAt9600)->Args({60, 1})->Args({60, 2})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExchangeAt115200)->Args({10, 1})->Args({10, 2})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExchangeAt115200Fifo)->Args({10, 1})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Exchange64PcsAt9600)->Args({2, 1})->Args({2, 2})->Args({2, 4})->Args({2, 8})->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
