// Two PCs joined by a null-modem cable, each sending continuously with a
// polled transmitter and taking what arrives in its receive interrupt; and
// many such pairs in one process. The figure that matters is simulated
// seconds per real second ("x_realtime"); the idle pair, same machines and
// cable with nothing sent, is the baseline.
#include <benchmark/benchmark.h>

#include <chrono>

#include "bench/uart/busy_pair.h"

namespace {

using pc::SEC;

// range(0): simulated seconds.
void run(benchmark::State& state, int pairs, bool send, busy::Line line) {
    const pc::Nanos span = pc::Nanos(state.range(0)) * SEC;
    double simulated = 0, real = 0;
    long bytes = 0;
    for (auto _ : state) {
        busy::Rig rig(pairs, send, line);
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

BENCHMARK(BM_IdlePairBaseline)->Arg(60)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExchangeAt9600)->Arg(60)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExchangeAt115200)->Arg(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExchangeAt115200Fifo)->Arg(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Exchange64PcsAt9600)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
