// What one screen update costs the host: building and sending it from the
// screen and the last-sent copy, for typical screen changes, against a plain
// memcmp of the two 4000-byte screens measured in the same run.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <string>

#include "host/gvh.h"
#include "platform/machine.h"

namespace {

using Screen = std::array<uint8_t, 4000>;

// Each cell is two bytes, character then attribute, 160 bytes to a row: row 24, column 5 starts at
// 24 * 160 + 10 = 3850. Text past column 80 is cut; the row is not checked, so callers must keep
// it within 0 to 24.
void text_at(Screen& s, int row, const std::string& text, uint8_t attr) {
    for (size_t c = 0; c < text.size() && c < 80; ++c) {
        s[size_t(row * 160 + int(c) * 2)] = uint8_t(text[c]);
        s[size_t(row * 160 + int(c) * 2 + 1)] = attr;
    }
}

Screen blank() {
    Screen s;
    for (size_t i = 0; i < s.size(); i += 2) {
        s[i] = ' ';
        s[i + 1] = 7;
    }
    return s;
}

// The seed alters names, sizes, dates and times but not the layout, so two listings differ the way
// two real directories do. With seed 1 the first file row reads F37, EXE, 2026 bytes, 01-02-91,
// 1:01p; seed 2 gives F74 and 3039 bytes. Files fill rows 3 to 22.
Screen listing(const char* dir, int seed) {
    Screen s = blank();
    text_at(s, 0, std::string(" Volume in drive C is WORK"), 7);
    text_at(s, 1, std::string(" Directory of  C:\\") + dir, 7);
    for (int i = 0; i < 20; ++i) {
        char line[81];
        std::snprintf(line, sizeof line, "%-8s %-3s %9d  %02d-%02d-91  %2d:%02dp", ("F" + std::to_string(seed * 37 + i * 11)).c_str(),
                      (i % 3) ? "TXT" : "EXE", (seed + 1) * 1013 * (i + 1) % 99991, 1 + i % 12, 1 + (i * 7 + seed) % 28,
                      1 + i % 12, (i * 13 + seed) % 60);
        text_at(s, 3 + i, line, 7);
    }
    text_at(s, 23, "       20 File(s)    1234567 bytes free", 7);
    text_at(s, 24, std::string("C:\\") + dir + ">", 7);
    return s;
}

Screen prose() {
    Screen s = blank();
    const std::string words = "the quick brown fox jumps over the lazy dog while the host keeps its screen ";
    for (int r = 0; r < 25; ++r) {
        // Each pass appends the same tail of the 76-character phrase, starting at r * 7 modulo 76
        // (row 1 at 7, row 11 at 1). The modulo keeps the tail from being empty, which would make
        // the loop endless.
        std::string line;
        while (line.size() < 80) line += words.substr(size_t(r * 7) % words.size());
        text_at(s, r, line.substr(0, 80), uint8_t(r == 0 ? 0x70 : 7));
    }
    return s;
}

// The machine is declared first because the Gvh attaches to it; destruction runs in reverse, so
// the Gvh goes first.
struct Bench {
    pc::Machine m;
    gvh::Gvh g;
    Bench() { g.attach(m, pc::ProcessInfo{0x1000, 0x1010, 0x1150}); }
};

// The new picture goes into screen memory once, before the machine starts; the timing loop then
// runs inside the machine's own program, and the counter is read only after that program ends.
void encode(benchmark::State& state, const Screen& before, const Screen& after, uint16_t attributes) {
    Bench b;
    b.m.mem().write_block(pc::Memory::linear(0xB800, 0), after.data(), after.size());
    int bytes = 0;
    b.m.start([&] {
        b.g.screen.video_detect();
        b.g.serial.port_base = 0x3F8;  // nothing there: the transmitter is never busy
        b.g.serial.send_patience = 100;
        b.g.encoder.send_attributes = attributes;
        for (auto _ : state) {
            // Restoring the last-sent copy makes every pass encode the same change. This 4000-byte
            // copy is part of the measured time.
            std::memcpy(b.g.encoder.shadow_screen.data(), before.data(), before.size());
            b.g.encoder.update_encode();
            bytes = b.g.encoder.update_bytes + 1;
        }
    });
    b.m.run_until_done();
    state.counters["bytes_sent"] = bytes;
}

const Screen kListingA = listing("SRC", 1), kListingB = listing("DOCS", 2), kProse = prose(), kBlank = blank();
Screen one_char_changed() {
    Screen s = kListingA;
    // Column 5 of the prompt row: "C:\SRC>" becomes "C:\SRx>", with the attribute byte untouched.
    s[24 * 160 + 10] = 'x';
    return s;
}
// Built from kListingA, so it must stay below it: globals in one source file are initialised in
// order of definition.
const Screen kOneChar = one_char_changed();

void BM_memcmp_baseline(benchmark::State& state) {
    // Two equal screens: memcmp has to look at all 4000 bytes.
    Screen a = kListingA, b = kListingA;
    for (auto _ : state) {
        // Letting both pointers escape stops the compiler from working out the comparison in
        // advance.
        benchmark::DoNotOptimize(a.data());
        benchmark::DoNotOptimize(b.data());
        benchmark::DoNotOptimize(std::memcmp(a.data(), b.data(), a.size()));
    }
}
BENCHMARK(BM_memcmp_baseline);

// The part of every update that is the simulated PC's: reading the 4000 bytes
// of screen memory through the memory primitive, a word at a time.
void BM_screen_read_through_primitives(benchmark::State& state) {
    Bench b;
    b.m.start([&] {
        uint16_t sum = 0;
        for (auto _ : state) {
            for (uint16_t off = 0; off < 4000; off += 2) sum = uint16_t(sum + b.m.peekw(0xB800, off));
            benchmark::DoNotOptimize(sum);
        }
    });
    b.m.run_until_done();
}
BENCHMARK(BM_screen_read_through_primitives);

void BM_update_listing_to_listing(benchmark::State& s) { encode(s, kListingA, kListingB, 1); }
// The all-zero starting screen matches no character or attribute byte of the prose, so all 2000
// cells differ.
void BM_update_full_screen_text(benchmark::State& s) { encode(s, Screen{}, kProse, 1); }
void BM_update_one_character(benchmark::State& s) { encode(s, kListingA, kOneChar, 1); }
void BM_update_no_change(benchmark::State& s) { encode(s, kListingA, kListingA, 1); }
void BM_update_listing_characters_only(benchmark::State& s) { encode(s, kListingA, kListingB, 0); }
BENCHMARK(BM_update_listing_to_listing);
BENCHMARK(BM_update_full_screen_text);
BENCHMARK(BM_update_one_character);
BENCHMARK(BM_update_no_change);
BENCHMARK(BM_update_listing_characters_only);

}  // namespace

BENCHMARK_MAIN();
