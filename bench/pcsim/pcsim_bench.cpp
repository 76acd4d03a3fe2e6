// The renderer's cost for a full picture against a typical update (a line of
// typing), and a PC idling at the prompt in a headless run: virtual seconds
// per real second.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <sstream>

#include "pcsim/headless.h"
#include "pcsim/options.h"
#include "pcsim/render.h"
#include "pcsim/rig.h"

using namespace pcsim;

namespace {

// Letters shift by one column per row, and the attribute cycles through 0x07, 0x17 and 0x27, so
// neighbouring rows differ in colour.
Frame text_frame() {
    Frame f;
    for (int r = 0; r < ROWS; ++r)
        for (int c = 0; c < COLS; ++c) f.set(r, c, uint8_t('A' + (r + c) % 26), uint8_t(0x07 + (r % 3) * 0x10));
    return f;
}

void BM_RenderFullFrame(benchmark::State& st) {
    Frame f = text_frame();
    size_t bytes = 0;
    for (auto _ : st) {
        // With no previous frame to compare against, the whole picture has to be drawn.
        std::string out = render(std::nullopt, f);
        bytes = out.size();
        benchmark::DoNotOptimize(out);
    }
    st.counters["bytes"] = double(bytes);
}
BENCHMARK(BM_RenderFullFrame);

void BM_RenderTypedLine(benchmark::State& st) {
    Frame a = text_frame(), b = a;
    // Twenty cells, columns 4 to 23. Row 24 holds no 'x' there and already has attribute 0x07, so
    // each cell changes in its character alone.
    for (int c = 4; c < 24; ++c) b.set(24, c, 'x', 0x07);
    b.cursor_row = 24;
    b.cursor_col = 24;
    size_t bytes = 0;
    for (auto _ : st) {
        std::string out = render(a, b);
        bytes = out.size();
        benchmark::DoNotOptimize(out);
    }
    st.counters["bytes"] = double(bytes);
}
BENCHMARK(BM_RenderTypedLine);

void BM_IdlePromptOneVirtualMinute(benchmark::State& st) {
    // mkdtemp replaces the X's in place, so this must be a writable array.
    char tmpl[] = "/tmp/pcsim-bench-XXXXXX";
    std::string dir = ::mkdtemp(tmpl);
    for (auto _ : st) {
        // Each pass builds a new rig, so its construction is timed along with the virtual minute.
        Options o = parse_options({"--drive", dir});
        Rig rig(o);
        rig.run_until(60 * pc::SEC);
    }
    // kIsRate divides by the measured time: 10 passes in 2 s give 600 / 2 = 300.
    st.counters["virtual_s_per_real_s"] =
        benchmark::Counter(60.0 * double(st.iterations()), benchmark::Counter::kIsRate);
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_IdlePromptOneVirtualMinute)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
