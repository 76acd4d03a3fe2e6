// How fast a PC runs whose program polls the keyboard and the tick count in a
// tight loop, the way a waiting DOS program does. The figure that matters is
// simulated seconds per real second ("x_realtime").
#include <benchmark/benchmark.h>

#include <chrono>

#include "platform/keyboard.h"
#include "platform/machine.h"

using namespace pc;

static void BM_PollKeyboardAndTicks(benchmark::State& state) {
    const Nanos span = Nanos(state.range(0)) * SEC;
    double simulated = 0, real = 0;
    for (auto _ : state) {
        Machine m;
        m.start([&] {
            for (;;) {
                Regs r;
                r.ah = 1;
                m.int86(0x16, r);
                benchmark::DoNotOptimize(m.peekw(0x40, 0x6C));
            }
        });
        auto t0 = std::chrono::steady_clock::now();
        m.run_until(span);
        real += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        simulated += double(span) / SEC;
    }
    state.counters["x_realtime"] = simulated / real;
}
BENCHMARK(BM_PollKeyboardAndTicks)->Arg(3600)->Unit(benchmark::kMillisecond);

// The same loop with keys arriving: every key wakes the loop, which has to
// notice it within a few polls.
static void BM_PollWithTyping(benchmark::State& state) {
    double simulated = 0, real = 0;
    for (auto _ : state) {
        Machine m;
        long keys = 0;
        m.start([&] {
            for (;;) {
                Regs r;
                r.ah = 1;
                m.int86(0x16, r);
                if (!r.zf()) {
                    r.ah = 0;
                    m.int86(0x16, r);
                    ++keys;
                }
                benchmark::DoNotOptimize(m.peekw(0x40, 0x6C));
            }
        });
        auto t0 = std::chrono::steady_clock::now();
        for (int i = 0; i < 60; ++i) {
            m.keyboard().type_text("the quick brown fox\r");
            m.run_for(10 * SEC);
        }
        real += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        simulated += 600;
        benchmark::DoNotOptimize(keys);
    }
    state.counters["x_realtime"] = simulated / real;
}
BENCHMARK(BM_PollWithTyping)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
