// Two PCs joined by a null-modem cable, each sending continuously at 9600 bps
// with a polled transmitter and taking what arrives in its receive interrupt.
// The figure that matters is simulated seconds per real second ("x_realtime");
// the idle pair, same machines and cable with nothing sent, is the baseline.
#include <benchmark/benchmark.h>

#include <chrono>

#include "platform/com_ports.h"
#include "platform/machine.h"
#include "platform/plugs/null_modem.h"
#include "platform/simulation.h"

using namespace pc;

namespace {

struct Pc {
    Pc(const char* name, int com) : m(Machine::Config{name}), ports(ComPorts::install(m)), com(com) {}
    Machine m;
    ComPorts& ports;
    int com;
    long received = 0;

    void open(uint16_t base, int irq) {
        m.out(uint16_t(base + 3), 0x80);
        m.out(uint16_t(base + 0), 12);
        m.out(uint16_t(base + 1), 0);
        m.out(uint16_t(base + 3), 0x03);
        FarPtr isr{0x0100, 0x2000};
        m.bind(isr, [this, base](Regs&) {
            for (uint8_t iir = m.in(uint16_t(base + 2)); iir != 0x01; iir = m.in(uint16_t(base + 2))) {
                if (iir == 0x04) {
                    benchmark::DoNotOptimize(m.in(base));
                    ++received;
                }
                m.out(0x20, 0x20);
            }
        }, "bench serial isr");
        m.set_vector(uint8_t(irq == 4 ? 0x0C : 0x0B), isr);
        m.out(uint16_t(base + 4), 0x0B);
        m.out(0x21, uint8_t(m.in(0x21) & ~(1 << irq)));
        m.out(uint16_t(base + 1), 0x01);
        m.out(0x20, 0x20);
    }

    void program(bool send) {
        uint16_t base = com == 1 ? 0x3F8 : 0x2F8;
        open(base, com == 1 ? 4 : 3);
        for (uint8_t b = 0; send; ++b) {
            while (!(m.in(uint16_t(base + 5)) & 0x20)) {}
            m.out(base, b);
        }
        for (;;) m.idle_next();
    }
};

void run_pair(benchmark::State& state, bool send) {
    const Nanos span = Nanos(state.range(0)) * SEC;
    double simulated = 0, real = 0;
    long bytes = 0;
    for (auto _ : state) {
        Pc a("alpha", 1), b("beta", 2);
        NullModemCable cable;
        cable.connect(a.ports, 1, b.ports, 2);
        Simulation sim;
        sim.add(a.m);
        sim.add(b.m);
        cable.add_to(sim);
        a.m.start([&] { a.program(send); });
        b.m.start([&] { b.program(send); });
        auto t0 = std::chrono::steady_clock::now();
        sim.run_until(span);
        real += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        simulated += double(span) / SEC;
        bytes += a.received + b.received;
    }
    state.counters["x_realtime"] = simulated / real;
    state.counters["bytes_per_sim_s"] = double(bytes) / simulated;
}

void BM_IdlePairBaseline(benchmark::State& state) { run_pair(state, false); }
void BM_ExchangeAt9600(benchmark::State& state) { run_pair(state, true); }

}  // namespace

BENCHMARK(BM_IdlePairBaseline)->Arg(60)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExchangeAt9600)->Arg(60)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
