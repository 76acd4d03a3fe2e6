// What painting one update costs the remote PC in real time: the worst
// updates the receive ring can hold (every header a sweep of the longest
// run, or headers only, so that the used-up ring repeats its last byte for
// each of 2000 headers), against a plain full repaint (4000 literal bytes)
// measured in the same run.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "common/link_protocol.h"
#include "platform/machine.h"
#include "platform/video.h"
#include "remote/gvr.h"

namespace {

using Bytes = std::vector<uint8_t>;

void put_pair(Bytes& b, uint8_t first, uint8_t second) {
    b.push_back(first);
    b.push_back(second);
}

void put_value(Bytes& b, uint16_t v) {
    const gv::Pair p = gv::encode_pair(v);
    put_pair(b, p.first, p.second);
}

// The ring's bytes: start byte, cursor, headers, 29, data, end byte.
Bytes full_repaint() {
    Bytes b{2, 33, 33};
    put_value(b, 0);
    put_value(b, 2000);
    b.push_back('A');
    put_value(b, 1);
    put_value(b, 2000);
    b.push_back('B');
    b.push_back(29);
    for (int i = 0; i < 2000; ++i) b.push_back(uint8_t('a' + i % 26));
    for (int i = 0; i < 2000; ++i) b.push_back(uint8_t(0x10 + i % 7));
    b.push_back(4);
    return b;
}

Bytes sweeps() {
    Bytes b{2, 33, 33};
    for (int i = 0; i < 999; ++i) {
        put_pair(b, uint8_t(33 + (i * 7) % 231), uint8_t(33 + (i * 13) % 25));
        put_pair(b, 255, 255);  // 5772, the longest a pair reads as
        b.push_back(i % 2 ? 'B' : 'A');
    }
    b.push_back(29);
    for (int i = 0; i < 999; ++i) {
        b.push_back(14);
        put_pair(b, 255, 255);
        b.push_back(uint8_t(' ' + i % 90));
    }
    b.push_back(4);
    return b;
}

Bytes headers_only() {
    Bytes b{2, 33, 33};
    while (b.size() + 6 <= gvr::RECEIVE_RING_SIZE) {
        put_pair(b, uint8_t(33 + b.size() % 200), uint8_t(33 + b.size() % 25));
        put_pair(b, 255, 255);
        b.push_back('A');
    }
    b.push_back(4);
    return b;
}

void decode(benchmark::State& state, const Bytes& ring) {
    pc::Machine m(pc::Machine::Config{"remote", pc::Adapter::colour, 640});
    auto g = std::make_unique<gvr::Gvr>(0, 0);
    g->attach(m, pc::ProcessInfo{0x2000, 0x2010, uint16_t(0x2010 + gvr::CODE_PARAGRAPHS)});
    g->screen.video_segment = m.video().text_segment();
    g->screen.colour_display = 1;
    if (ring.size() > gvr::RECEIVE_RING_SIZE) state.SkipWithError("update larger than the ring");
    std::copy(ring.begin(), ring.end(), g->link.receive_ring);
    for (auto _ : state) {
        g->link.ring_read = 0;
        g->link.ring_count = uint16_t(ring.size());
        g->decoder.update_decode();
        benchmark::DoNotOptimize(m.mem().rd8(0xB8000));
    }
    state.counters["micnt"] = g->decoder.micnt;
}

void BM_FullRepaint(benchmark::State& s) { decode(s, full_repaint()); }
void BM_WorstSweeps(benchmark::State& s) { decode(s, sweeps()); }
void BM_WorstHeadersOnly(benchmark::State& s) { decode(s, headers_only()); }

BENCHMARK(BM_FullRepaint)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WorstSweeps)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WorstHeadersOnly)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
