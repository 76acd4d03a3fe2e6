// vandrel's whole flow against the built-in 2400 bps modem: start, set-up
// with its register view and S-register listing, the register view again
// from the menu, one carrier pass, End Program. Several minutes of PC time;
// the figures are the simulated seconds it took and "x_realtime", simulated
// seconds per real second.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>

#include "platform/plugs/hayes_modem.h"
#include "tests/diag/vandrel_pc.h"

using namespace diag_test;

static bool full_flow(VandrelPc& v) {
    return v.start_with_modem() && v.choose("Regs") &&
           v.answer("      PRESS ANY KEY TO CONTINUE", "enter", 300 * SEC) && v.wait_menu() &&
           v.choose("Carrier") && v.answer("    Or PRESS ESC to ABORT from this test Now ") &&
           v.answer("  Test Value ? [1-254] :", "enter") &&
           v.wait_text("Modem Carrier Test passed without any errors", 300 * SEC) && v.wait_menu() &&
           v.choose("End Program") && v.wait_finished(10 * SEC) && v.exit_code == 0;
}

static void BM_VandrelFullFlow(benchmark::State& state) {
    double simulated = 0, real = 0;
    for (auto _ : state) {
        pc::HayesModem modem;
        VandrelPc v(&modem);
        v.step = 50 * MS;  // a user's pace; the test fixture's own 5 ms would dominate the run
        auto t0 = std::chrono::steady_clock::now();
        bool ok = full_flow(v);
        real += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        simulated += double(v.m.now()) / SEC;
        if (!ok) {
            state.SkipWithError(v.why().c_str());
            return;
        }
    }
    state.counters["simulated_s"] = simulated / double(state.iterations());
    state.counters["x_realtime"] = simulated / real;
}
BENCHMARK(BM_VandrelFullFlow)->Unit(benchmark::kMillisecond)->Iterations(3);

// A user who walks away: ten simulated minutes at the menu, then in the
// manual terminal with nothing arriving. Both wait in polling loops.
static void BM_VandrelIdle(benchmark::State& state) {
    const bool terminal = state.range(0) == 1;
    double simulated = 0, real = 0;
    for (auto _ : state) {
        pc::HayesModem modem;
        VandrelPc v(&modem);
        if (!v.start_with_modem() || (terminal && !(v.choose("Manual") &&
                                                    v.wait_text("[ Interactive Mode ]", 10 * SEC)))) {
            state.SkipWithError(v.why().c_str());
            return;
        }
        Nanos t = v.m.now();
        auto t0 = std::chrono::steady_clock::now();
        v.run_for(600 * SEC);
        real += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        simulated += double(v.m.now() - t) / SEC;
    }
    state.counters["x_realtime"] = simulated / real;
}
BENCHMARK(BM_VandrelIdle)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);

BENCHMARK_MAIN();
