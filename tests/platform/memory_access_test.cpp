// A block read of guest memory must be exactly the word reads it stands
// for: the same bytes, the same virtual time, and events and interrupts
// landing between the same two words.
#include <gtest/gtest.h>

#include <cstring>
#include <tuple>
#include <vector>

#include "platform/machine.h"
#include "platform/pit.h"

using namespace pc;

namespace {

// Runs `body` on the caller's context or on the machine's fiber.
template <class Body>
void run_body(Machine& m, bool on_caller, Body body) {
    if (on_caller) {
        m.run_on_caller();
        body();
    } else {
        m.start(body);
        m.run_until_done();
    }
}

struct Reading {
    std::vector<uint8_t> bytes;
    Nanos end = 0;
    int ticks_seen = 0;
};

// Reads `words` words at seg:off while an event and a timer interrupt write
// into the area being read; `block` picks peek_words over a peekw loop, and
// `on_caller` runs the reads on the caller's context instead of the fiber.
Reading read_while_written(uint16_t seg, uint16_t off, size_t words, bool block, bool on_caller = false) {
    Machine m;
    Reading run;
    run.bytes.resize(2 * words);
    const uint32_t lin = Memory::linear(seg, off);
    // Due in the middle of the block: changes a word further on.
    m.events().schedule(m.now() + 57 * 100 * NS + 50, [&m, lin, words] {
        m.mem().wr16(lin + uint32_t(words) * 2 - 2, 0xBEEF);
    });
    m.bind(FarPtr{0x10, 0x3000}, [&](Regs&) {
        ++run.ticks_seen;
        m.mem().wr8(lin + 1, uint8_t(0x40 + run.ticks_seen));
        m.out(0x20, 0x20);
    }, "tick");
    m.set_vector(0x08, FarPtr{0x10, 0x3000});
    auto body = [&] {
        m.idle_until(Pit::tick_time(1) - 20 * 100 * NS - 30);  // the tick lands inside the block too
        if (block) {
            m.peek_words(seg, off, run.bytes.data(), words);
        } else {
            for (size_t i = 0; i < words; ++i) {
                uint16_t w = m.peekw(seg, uint16_t(off + 2 * i));
                run.bytes[2 * i] = uint8_t(w);
                run.bytes[2 * i + 1] = uint8_t(w >> 8);
            }
        }
        run.end = m.now();
    };
    run_body(m, on_caller, body);
    return run;
}

TEST(MemoryAccess, BlockReadMatchesWordReads) {
    struct Case {
        uint16_t seg, off;
        size_t words;
    } cases[] = {
        {0xB800, 0, 2000},   // a screen
        {0x2000, 0xFFF0, 16},  // wraps inside its segment
        {0x0040, 0x60, 32},  // over the tick count, which hints a poll
        {0xFFFF, 0x0008, 8},   // wraps at 1 MiB
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.seg << ":" << c.off << " x" << std::dec << c.words);
        Reading words = read_while_written(c.seg, c.off, c.words, false);
        for (bool on_caller : {false, true}) {
            Reading block = read_while_written(c.seg, c.off, c.words, true, on_caller);
            EXPECT_EQ(block.end, words.end) << "on caller " << on_caller;
            EXPECT_EQ(block.ticks_seen, words.ticks_seen) << "on caller " << on_caller;
            EXPECT_EQ(block.bytes, words.bytes) << "on caller " << on_caller;
        }
        if (c.words == 2000) {
            // The tick's write lands behind the reader, the event's ahead of it.
            EXPECT_EQ(words.ticks_seen, 1);
            EXPECT_EQ(words.bytes[1], 0x07);
            EXPECT_EQ(words.bytes[3998], 0xEF);
        }
    }
}

struct Painting {
    std::vector<uint8_t> at_event, at_tick, after;
    Nanos end = 0;
    int ticks_seen = 0;
    // What the event, the interrupt and the caller saw, and when it ended.
    auto seen() const { return std::tie(at_event, at_tick, after, end, ticks_seen); }
};

// Writes one byte of each of `cells` cells from seg:off on (from a pattern,
// or one value when `step` is 0) while an event and a timer interrupt take a
// copy of the area; `block` picks pokeb_cells over a pokeb loop.
Painting paint_while_watched(uint16_t seg, uint16_t off, size_t cells, size_t step, bool block, bool on_caller) {
    Machine m;
    Painting run;
    std::vector<uint8_t> pattern(cells);
    for (size_t i = 0; i < cells; ++i) pattern[i] = uint8_t(0x30 + i * 7);
    auto area = [&m, seg, off, cells] {
        std::vector<uint8_t> v(2 * cells);
        for (size_t i = 0; i < v.size(); ++i) v[i] = m.mem().rd8(seg, uint16_t(off + i));
        return v;
    };
    m.bind(FarPtr{0x10, 0x3000}, [&](Regs&) {
        ++run.ticks_seen;
        run.at_tick = area();
        m.out(0x20, 0x20);
    }, "tick");
    m.set_vector(0x08, FarPtr{0x10, 0x3000});
    auto body = [&] {
        m.idle_until(Pit::tick_time(1) - 20 * 100 * NS - 30);  // the tick lands early in the block
        m.events().schedule(m.now() + 1500 * 100 * NS + 50, [&] { run.at_event = area(); });  // and this later
        if (block) {
            m.pokeb_cells(seg, off, pattern.data(), step, cells);
        } else {
            for (size_t i = 0; i < cells; ++i) m.pokeb(seg, uint16_t(off + 2 * i), pattern[i * step]);
        }
        run.end = m.now();
        run.after = area();
    };
    run_body(m, on_caller, body);
    return run;
}

TEST(MemoryAccess, CellWritesMatchByteWrites) {
    struct Case {
        uint16_t seg, off;
        size_t cells, step;
    } cases[] = {
        {0xB800, 0, 2000, 1},  // every character of a screen
        {0xB800, 1, 2000, 0},  // every attribute, one value
        {0x2000, 0xFFF0, 16, 1},  // wraps inside its segment
        {0xFFFF, 0x0008, 8, 1},   // wraps at 1 MiB
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.seg << ":" << c.off << " x" << std::dec << c.cells);
        Painting bytes = paint_while_watched(c.seg, c.off, c.cells, c.step, false, false);
        for (bool on_caller : {false, true}) {
            Painting block = paint_while_watched(c.seg, c.off, c.cells, c.step, true, on_caller);
            EXPECT_EQ(block.seen(), bytes.seen()) << "on caller " << on_caller;
        }
        if (c.cells == 2000) {
            // The tick comes early in the block, the event later, and the
            // other byte of every cell is left as it was.
            ASSERT_EQ(bytes.ticks_seen, 1);
            EXPECT_EQ(bytes.at_tick[0], 0x30);
            EXPECT_NE(bytes.at_tick[2 * 100], bytes.after[2 * 100]);
            EXPECT_EQ(bytes.at_event[2 * 1000], bytes.after[2 * 1000]);
            EXPECT_NE(bytes.at_event[2 * 1999], bytes.after[2 * 1999]);
            EXPECT_EQ(bytes.after[1], c.off ? 0x20 : 0x07);
        }
    }
}

// A machine first run on the caller (no horizon) and then started on its
// fiber yields at the horizon again: an idling entry does not keep the
// caller waiting forever.
struct Comparing {
    size_t index = 0;
    Nanos end = 0;
    int ticks_seen = 0;
    auto seen() const { return std::tie(index, end, ticks_seen); }
};

// Compares `words` words at seg:off against a copy of them that differs in
// word `differs_at`, while an event writes the block's last
// word and a timer interrupt its second byte; `block` picks
// peek_compare_words over a peekw loop.
Comparing compare_while_written(uint16_t seg, uint16_t off, size_t words, size_t differs_at, bool block) {
    Machine m;
    Comparing run;
    const uint32_t lin = Memory::linear(seg, off);
    std::vector<uint8_t> with(2 * words);
    for (size_t i = 0; i < with.size(); ++i) with[i] = m.mem().rd8(seg, uint16_t(off + i));
    if (differs_at < words) with[2 * differs_at] ^= 0x55;
    m.bind(FarPtr{0x10, 0x3000}, [&](Regs&) {
        ++run.ticks_seen;
        m.mem().wr8(lin + 1, uint8_t(m.mem().rd8(lin + 1) ^ 0x41));
        m.out(0x20, 0x20);
    }, "tick");
    m.set_vector(0x08, FarPtr{0x10, 0x3000});
    m.start([&] {
        m.idle_until(Pit::tick_time(1) - 20 * 100 * NS - 30);
        // Due in the middle of a screen's compare, ahead of it.
        m.events().schedule(m.now() + 57 * 100 * NS + 50, [&m, lin, words] {
            m.mem().wr16(lin + uint32_t(words) * 2 - 2, uint16_t(m.mem().rd16(lin + uint32_t(words) * 2 - 2) ^ 0xBEEF));
        });
        if (block) {
            run.index = m.peek_compare_words(seg, off, with.data(), words);
        } else {
            run.index = words;
            for (size_t i = 0; i < words; ++i)
                if (m.peekw(seg, uint16_t(off + 2 * i)) != uint16_t(with[2 * i] | with[2 * i + 1] << 8)) {
                    run.index = i;
                    break;
                }
        }
        run.end = m.now();
    });
    m.run_until_done();
    return run;
}

TEST(MemoryAccess, BlockCompareMatchesWordReads) {
    struct Case {
        uint16_t seg, off;
        size_t words, differs_at, found;
    } cases[] = {
        {0xB800, 0, 2000, 2000, 1999},  // equal up to what the event wrote meanwhile
        {0xB800, 0, 2000, 0, 0},
        {0xB800, 0, 2000, 1234, 1234},  // past the tick, before the event
        {0xB800, 0, 8, 8, 8},           // over before the tick and the event
        {0x2000, 0xFFF0, 16, 9, 9},     // wraps inside its segment
        {0x0040, 0x60, 32, 40, 32},     // over the tick count
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.seg << ":" << c.off << " x" << std::dec << c.words << " at "
                                        << c.differs_at);
        Comparing words = compare_while_written(c.seg, c.off, c.words, c.differs_at, false);
        Comparing block = compare_while_written(c.seg, c.off, c.words, c.differs_at, true);
        EXPECT_EQ(block.seen(), words.seen());
        EXPECT_EQ(block.index, c.found);
    }
    // Two blocks of the program's own memory.
    Machine m;
    uint8_t a[16] = {}, b[16] = {};
    m.start([&] {
        EXPECT_EQ(m.words_compare(a, b, 8), 8u);
        b[13] = 1;
        EXPECT_EQ(m.words_compare(a, b, 8), 6u);
        EXPECT_EQ(m.words_compare(a, b, 6), 6u);
    });
    m.run_until_done();
}

TEST(MemoryAccess, FiberAfterRunningOnCallerStopsAtItsHorizon) {
    Machine m;
    m.run_on_caller();
    m.idle_until(10 * MS);
    m.start([&] {
        for (;;) m.idle_next();
    });
    m.run_until(Pit::tick_time(3));
    EXPECT_EQ(m.now(), Pit::tick_time(3));
}

}  // namespace
