// Reading S0 to S17 the way the listing does, against the built-in modem and
// against a silent one (every query waits its full 1.5 s), in real time per
// run. The baseline is the same PC left idle for the same virtual time, so
// the ratio says what the driver's paced waits cost over the bare machine.
#include <benchmark/benchmark.h>

#include <memory>

#include "diag/shell/shell.h"
#include "platform/com_ports.h"
#include "platform/dos/dos.h"
#include "platform/machine.h"
#include "platform/plugs/hayes_modem.h"
#include "tests/support/dos_pc.h"

namespace {

struct Queries : diag::Vandrel {
    pc::Nanos* took = nullptr;
    int main(int, char**) override {
        serial.port_open(2400, 1);
        pc::Nanos t0 = machine().now();
        s_registers.modem_echo_off();  // once, as the listing does
        char query[8];
        for (int n = 0; n < 18; ++n) {
            snprintf(query, sizeof query, "ATS%d?", n);
            benchmark::DoNotOptimize(s_registers.query_s_register(query));
        }
        s_registers.modem_echo_on();
        *took = machine().now() - t0;
        serial.port_close();
        return 0;
    }
};

pc::Nanos run_queries(bool silent) {
    pctest::DosPc rig({}, pc::ComPorts::standard());
    pc::ModemConfig cfg;
    cfg.faults.silent = silent;
    rig.com->plug(1, std::make_unique<pc::HayesModem>(cfg));
    pc::Nanos took = 0;
    rig.program<Queries>("BENCH", [&took](Queries& p) { p.took = &took; });
    rig.exec("BENCH");
    return took;
}

void BM_SRegisterQueries(benchmark::State& state) {
    bool silent = state.range(0) != 0;
    pc::Nanos virt = 0;
    for (auto _ : state) virt = run_queries(silent);
    state.counters["virtual_s"] = double(virt) / pc::SEC;
}
BENCHMARK(BM_SRegisterQueries)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The same PC doing nothing for about as long as the queries take.
void BM_IdleBaseline(benchmark::State& state) {
    for (auto _ : state) {
        pc::Machine m;
        m.start([&] {});
        m.run_for(pc::Nanos(state.range(0)) * pc::SEC);
    }
}
BENCHMARK(BM_IdleBaseline)->Arg(12)->Arg(40)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
