// A PC talking to the built-in modem in its self test at 2400 bps: a dial
// command, then bytes sent back to back with a polled transmitter and their
// echoes taken in the receive interrupt. The same program with a loopback
// plug in place of the modem (every byte comes back on the wire) is the
// baseline; the figure that matters is simulated seconds per real second.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

#include "platform/com_ports.h"
#include "platform/machine.h"
#include "platform/plugs/hayes_modem.h"
#include "platform/plugs/loopback_plug.h"

using namespace pc;

namespace {

constexpr uint16_t BASE = 0x3F8;

void program(Machine& m, long& received) {
    m.out(BASE + 3, 0x80);
    m.out(BASE + 0, 48);
    m.out(BASE + 1, 0);
    m.out(BASE + 3, 0x03);
    FarPtr isr{0x0100, 0x2000};
    m.bind(isr, [&m, &received](Regs&) {
        benchmark::DoNotOptimize(m.in(BASE));
        ++received;
        m.out(0x20, 0x20);
    }, "bench serial isr");
    m.set_vector(0x0C, isr);
    m.out(BASE + 4, 0x0B);
    m.out(0x21, uint8_t(m.in(0x21) & ~0x10));
    m.out(BASE + 1, 0x01);
    m.out(0x20, 0x20);
    auto send = [&](uint8_t b) {
        while (!(m.in(BASE + 5) & 0x20)) {}
        m.out(BASE, b);
    };
    for (char c : std::string("ATS16=1D\r")) {
        send(uint8_t(c));
        m.idle_until(m.now() + 80 * MS);
    }
    m.idle_until(m.now() + 3 * SEC);
    for (uint8_t b = 0;; ++b) send(b);
}

void run(benchmark::State& state, bool modem) {
    const Nanos span = Nanos(state.range(0)) * SEC;
    double simulated = 0, real = 0;
    long bytes = 0;
    for (auto _ : state) {
        Machine m;
        ComPorts& ports = ComPorts::install(m);
        if (modem) ports.plug(1, std::make_unique<HayesModem>());
        else ports.plug(1, std::make_unique<LoopbackPlug>());
        long received = 0;
        m.start([&] { program(m, received); });
        auto t0 = std::chrono::steady_clock::now();
        m.run_until(span);
        real += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        simulated += double(span) / SEC;
        bytes += received;
    }
    state.counters["x_realtime"] = simulated / real;
    state.counters["bytes_per_sim_s"] = double(bytes) / simulated;
}

void BM_LoopbackPlug(benchmark::State& state) { run(state, false); }
void BM_ModemSelfTest(benchmark::State& state) { run(state, true); }

}  // namespace

BENCHMARK(BM_LoopbackPlug)->Arg(60)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ModemSelfTest)->Arg(60)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
