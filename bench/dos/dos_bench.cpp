// What DOS costs on top of the BIOS: a program waiting at a console read
// (with its int 28h idle calls) against one waiting in int 16h, and the
// price of an int 21h call against a BIOS call. Compare each pair's figures
// from the same run.
#include <benchmark/benchmark.h>

#include <chrono>

#include "platform/dos/dos.h"
#include "platform/machine.h"
#include "tests/support/dos_pc.h"

using namespace pc;

namespace {

class Body : public Program {
public:
    explicit Body(std::function<void(Body&)> f) : f_(std::move(f)) {}
    int main(int, char**) override {
        f_(*this);
        return 0;
    }
    ImageLayout image() const override { return {}; }
    using Program::int86;

private:
    std::function<void(Body&)> f_;
};

// Loads `body` as program B on a fresh PC and starts it; the caller runs
// the PC and times that alone.
void start_program(pctest::DosPc& dos_pc, std::function<void(Body&)> body) {
    dos_pc.dos.register_program("B", [body] { return std::make_unique<Body>(body); });
    dos_pc.m.start([&dos_pc] { dos_pc.dos.exec("B", ""); });
}

// Simulated seconds per real second of an hour spent waiting for a key in
// the service `ah` of interrupt `vec`.
void wait_for_key(benchmark::State& state, uint8_t vec, uint8_t ah) {
    const Nanos span = 3600 * SEC;
    double x = 0;
    for (auto _ : state) {
        pctest::DosPc dos_pc;
        start_program(dos_pc, [=](Body& b) {
            Regs r;
            r.ah = ah;
            b.int86(vec, r);
        });
        auto t0 = std::chrono::steady_clock::now();
        dos_pc.m.run_until(span);
        double real = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        x = double(span) / SEC / real;
    }
    state.counters["x_realtime"] = x;
}
void BM_WaitInBiosKeyRead(benchmark::State& s) { wait_for_key(s, 0x16, 0x00); }
void BM_WaitInDosConsoleRead(benchmark::State& s) { wait_for_key(s, 0x21, 0x01); }
BENCHMARK(BM_WaitInBiosKeyRead)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WaitInDosConsoleRead)->Unit(benchmark::kMillisecond);

// Calls per real second of a cheap service, over many calls.
void calls(benchmark::State& state, uint8_t vec, uint8_t ah) {
    const long n = 200000;
    double per_call = 0;
    for (auto _ : state) {
        pctest::DosPc dos_pc;
        start_program(dos_pc, [&](Body& b) {
            for (long i = 0; i < n; ++i) {
                Regs r;
                r.ah = ah;
                b.int86(vec, r);
                benchmark::DoNotOptimize(r.ax);
            }
        });
        auto t0 = std::chrono::steady_clock::now();
        dos_pc.m.run_until_done();
        per_call = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count() / n;
    }
    state.counters["ns_per_call"] = per_call;
}
void BM_BiosShiftFlagsCall(benchmark::State& s) { calls(s, 0x16, 0x02); }
void BM_DosGetTimeCall(benchmark::State& s) { calls(s, 0x21, 0x2C); }
void BM_DosGetPspCall(benchmark::State& s) { calls(s, 0x21, 0x51); }
BENCHMARK(BM_BiosShiftFlagsCall)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DosGetTimeCall)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DosGetPspCall)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
