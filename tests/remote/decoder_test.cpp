// Painting complete updates onto the remote screen.
#include <array>

#include "common/link_protocol.h"
#include "tests/remote/fixture.h"

namespace gvr::test {
namespace {

using Bytes = std::vector<uint8_t>;

// A number travels as two base-25 digits, each with 33 added: 33, 43 reads as 10, and 192, 82
// reads as 159 * 25 + 49 = 4024.
Bytes pair(uint16_t v) {
    gv::Pair p = gv::encode_pair(v);
    return {p.first, p.second};
}

// A header: offset, length, kind.
Bytes header(uint16_t oset, uint16_t len, uint8_t type) {
    Bytes h = pair(oset);
    Bytes l = pair(len);
    h.insert(h.end(), l.begin(), l.end());
    h.push_back(type);
    return h;
}

Bytes run(uint16_t count, uint8_t value) {
    // The braces make a vector holding the single value 14, the byte that opens a run; round
    // brackets would give fourteen zeros. With the count pair and the value a run takes four
    // bytes, however many cells it covers.
    Bytes r{14};
    Bytes c = pair(count);
    r.insert(r.end(), c.begin(), c.end());
    r.push_back(value);
    return r;
}

// All headers come first, then 29, then the data, which the headers use up in their own order. No
// byte of a body may be a plain 4, because the first 4 ends the update; a cell meant to show 4 is
// sent as 245.
Bytes body(uint8_t row, uint8_t col, std::initializer_list<Bytes> headers, std::initializer_list<Bytes> data) {
    Bytes b{uint8_t(row + 32), uint8_t(col + 32)};
    for (auto& h : headers) b.insert(b.end(), h.begin(), h.end());
    b.push_back(29);
    for (auto& d : data) b.insert(b.end(), d.begin(), d.end());
    return b;
}

// Fills the screen (and the bytes just past it) with a marker, feeds the
// update and decodes it.
void decode(RemotePc& pc, const Bytes& update_body, bool clear = false) {
    pc.run([&] {
        for (uint16_t off = 0; off < SCREEN_BYTES + 64; ++off) pc.m.mem().wr8(pc.m.video().text_segment(), off, 0xEE);
        pc.feed(update_message(update_body));
        ASSERT_EQ(pc.gvr->link.rx_state, RX_COMPLETE);
        ASSERT_EQ(pc.gvr->link.rx_checksum, pc.gvr->link.rx_checksum_received);
        pc.gvr->decoder.clear_before_next_update = clear ? 1 : 0;
        pc.gvr->decoder.update_decode();
    });
}

TEST(Decoder, WorkedExample) {
    RemotePc pc;
    Bytes u{2, 0x25, 0x2A, 0x21, 0x21, 0x21, 0x24, 0x41, 0x1D, 0x61, 0x62, 0x63, 4, 0x30};
    pc.run([&] {
        pc.feed(u);
        ASSERT_EQ(pc.gvr->link.rx_checksum, pc.gvr->link.rx_checksum_received);
        pc.gvr->decoder.update_decode();
    });
    Gvr& g = *pc.gvr;
    EXPECT_EQ(g.decoder.srow, 5);
    EXPECT_EQ(g.decoder.scol, 10);
    EXPECT_EQ(g.decoder.micnt, 1);
    EXPECT_EQ(g.decoder.msg_oset[0], 0);
    EXPECT_EQ(g.decoder.msg_len[0], 3);
    EXPECT_EQ(g.decoder.msg_type[0], 'A');
    EXPECT_EQ(pc.screen_byte(0), 'a');
    EXPECT_EQ(pc.screen_byte(2), 'b');
    EXPECT_EQ(pc.screen_byte(4), 'c');
    EXPECT_EQ(pc.screen_byte(6), ' ');  // as the BIOS left it
    EXPECT_EQ(g.link.link_ready, 1);
}

struct PaintCase {
    const char* name;
    Bytes body;
    std::vector<std::pair<uint16_t, uint8_t>> expect;  // screen offset, byte
    // Offsets that must still hold the 0xEE marker after decoding.
    std::vector<uint16_t> untouched;
};

TEST(Decoder, Painting) {
    // Length is checked between runs, not inside them: a run of 5 under a header of 3 paints
    // offsets 0 to 8, and the next header takes the byte after the run. When the data gives out,
    // the last byte read is repeated, here the end byte, so a header of 5 with only 'x' and 'y' to
    // draw on paints three cells of 4. The pair 192, 82 is offset 4024, past the screen but within
    // the marked bytes checked below.
    const std::vector<PaintCase> cases = {
        {"run of ten spaces", body(1, 1, {header(0, 10, 'A')}, {{14, 0x21, 0x2B, 0x20}}),
         {{0, ' '}, {18, ' '}},
         {20}},
        {"literals around a run", body(1, 1, {header(160, 7, 'A')}, {{'x'}, run(5, 'y'), {'z'}}),
         {{160, 'x'}, {162, 'y'}, {170, 'y'}, {172, 'z'}},
         {174}},
        {"run of 0 writes nothing and takes four bytes", body(1, 1, {header(0, 2, 'A')}, {run(0, 'q'), {'a', 'b'}}),
         {{0, 'a'}, {2, 'b'}},
         {4}},
        {"run carrying past the length ends the header",
         body(1, 1, {header(0, 3, 'A'), header(100, 1, 'A')}, {run(5, 'r'), {'s'}}),
         {{0, 'r'}, {8, 'r'}, {100, 's'}},
         {10}},
        {"escapes in literals", body(1, 1, {header(0, 6, 'A')}, {{244, 245, 247, 248, 246, 2}}),
         {{0, 14}, {2, 4}, {4, 0}, {6, 255}, {8, 246}, {10, 2}},
         {}},
        {"escapes in run values",
         body(1, 1, {header(0, 16, 'A')}, {run(4, 244), run(4, 245), run(4, 247), run(4, 248)}),
         {{0, 14}, {6, 14}, {8, 4}, {16, 0}, {24, 255}, {30, 255}},
         {32}},
        {"attributes at odd offsets", body(1, 1, {header(1, 3, 'B')}, {{0x1E, 0x4F, 0x70}}),
         {{1, 0x1E}, {3, 0x4F}, {5, 0x70}},
         {0, 2, 7}},
        {"stretch across a row end", body(1, 1, {header(158, 2, 'A')}, {{'e', 'f'}}), {{158, 'e'}, {160, 'f'}}, {}},
        {"last cell and beyond the screen", body(1, 1, {header(3998, 3, 'A')}, {{'L', 'M', 'N'}}),
         {{3998, 'L'}},
         {4000, 4002}},
        {"offset beyond the screen", body(1, 1, {{192, 57 + 25, 33, 35, 'A'}}, {{'Q', 'R'}}), {}, {4000, 4001, 4002}},
        {"header asking for more bytes than the update holds", body(1, 1, {header(0, 5, 'A')}, {{'x', 'y'}}),
         {{0, 'x'}, {2, 'y'}, {4, 4}, {6, 4}, {8, 4}},
         {10}},
        {"no headers", body(3, 4, {}, {}), {}, {0, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RemotePc pc;
        decode(pc, c.body);
        for (auto [off, v] : c.expect) EXPECT_EQ(pc.screen_byte(off), v) << "offset " << off;
        for (uint16_t off : c.untouched) EXPECT_EQ(pc.screen_byte(off), 0xEE) << "offset " << off;
        for (uint16_t off = SCREEN_BYTES; off < SCREEN_BYTES + 64; ++off) ASSERT_EQ(pc.screen_byte(off), 0xEE);
    }
}

TEST(Decoder, MonochromeMapsAttributeHeadersOnly) {
    const Bytes values{0x1E, 0x00, 0x07, 0x0F, 0x70, 0x71, 0x87};
    // On monochrome 0x00, 0x07, 0x0F and 0x70 pass through and the other values here become 0x07.
    const Bytes mono_expect{0x07, 0x00, 0x07, 0x0F, 0x70, 0x07, 0x07};
    for (pc::Adapter a : {pc::Adapter::mono, pc::Adapter::colour}) {
        RemotePc pc(a);
        Bytes data = values;
        data.insert(data.end(), values.begin(), values.end());
        // The two headers interleave: seven attributes at offsets 1 to 13, then the same seven
        // values as characters at 0 to 12. Only the type differs, so it alone decides whether a
        // value is mapped.
        decode(pc, body(1, 1, {header(1, 7, 'B'), header(0, 7, 'A')}, {data}));
        for (size_t i = 0; i < values.size(); ++i) {
            uint8_t attr_expect = a == pc::Adapter::mono ? mono_expect[i] : values[i];
            EXPECT_EQ(pc.screen_byte(uint16_t(1 + 2 * i)), attr_expect) << i;
            EXPECT_EQ(pc.screen_byte(uint16_t(2 * i)), values[i]) << i;  // characters never mapped
        }
    }
}

TEST(Decoder, MoreHeadersThanTheHostEverSends) {
    // 900 one-cell headers: all of them land where they say.
    RemotePc pc;
    Bytes b{33, 33};
    Bytes data;
    for (uint16_t i = 0; i < 900; ++i) {
        Bytes h = header(uint16_t(i * 4), 1, 'A');
        b.insert(b.end(), h.begin(), h.end());
        data.push_back(uint8_t('A' + i % 26));
    }
    b.push_back(29);
    b.insert(b.end(), data.begin(), data.end());
    decode(pc, b);
    EXPECT_EQ(pc.gvr->decoder.micnt, 900);
    for (uint16_t i = 0; i < 900; ++i) ASSERT_EQ(pc.screen_byte(uint16_t(i * 4)), 'A' + i % 26) << i;
    EXPECT_EQ(pc.screen_byte(2), 0xEE);
}

// The screen a plain cell-by-cell reading of the ring's bytes leaves: every
// cell of a run written on its own, the 16-bit position stepping by 2, only
// offsets below 4000 written, an exhausted ring repeating its last byte.
struct OneByOne {
    struct Header { int16_t oset, len; uint8_t type; };
    std::vector<Header> headers;
    std::array<uint8_t, SCREEN_BYTES> screen;
};

// The ring passed in runs from the start byte to the end byte, without the checksum. It must not
// be empty of those, as the first three bytes are skipped as start, row and column.
OneByOne paint_one_by_one(const Bytes& ring, bool mono, uint8_t fill) {
    OneByOne out;
    std::array<uint8_t, SCREEN_BYTES>& scr = out.screen;
    scr.fill(fill);
    size_t next = 0;
    uint8_t last = 0;
    auto left = [&] { return next < ring.size(); };
    // Once the ring is used up this keeps returning the last byte it gave.
    auto take = [&] {
        if (left()) last = ring[next++];
        return last;
    };
    take();
    take();
    take();
    using Header = OneByOne::Header;
    std::vector<Header>& hs = out.headers;
    // The limit matters when no 29 turns up: the repeated last byte would otherwise be read as
    // headers for ever.
    while (hs.size() < MAX_MESSAGES) {
        uint8_t first = take();
        if (first == 29) break;
        Header h{};
        h.oset = int16_t(gv::decode_pair(first, take()));
        // The first byte is taken in a statement of its own because C++ does not fix the order in
        // which arguments are evaluated; two calls to take() in one argument list could swap the
        // digits.
        uint8_t l1 = take();
        h.len = int16_t(gv::decode_pair(l1, take()));
        h.type = take();
        hs.push_back(h);
    }
    for (const Header& h : hs) {
        // A negative offset becomes a high position: -858 turns into 64678, and after 429 steps of
        // 2 it wraps to 0, the first cell.
        uint16_t position = uint16_t(h.oset);
        int32_t written = 0;
        // A zero or negative length paints nothing and takes no data.
        while (written < h.len) {
            uint8_t v = take();
            int16_t count = 1;
            if (v == 14) {
                uint8_t c1 = take();
                count = int16_t(gv::decode_pair(c1, take()));
                v = take();
            }
            // A run with no cells leaves the written count as it was. If the ring ended in 14,
            // every further round would read 14, 14 as a count of -494 and the loop would never
            // finish.
            if (count <= 0 && !left()) break;
            // Unescaping comes after the test for 14, so 244 paints the value 14 instead of
            // opening a run. It comes before the monochrome mapping, which therefore sees the real
            // value: 247 becomes 0x00 and is kept.
            v = gv::link_unescape(v);
            if (h.type == 'B' && mono && v != 0x00 && v != 0x07 && v != 0x0F && v != 0x70) v = 0x07;
            for (int16_t k = 0; k < count; ++k) {
                // The position moves on even when nothing is written, so a run can leave the
                // screen and come back onto it after wrapping.
                if (position < SCREEN_BYTES) scr[position] = v;
                position = uint16_t(position + 2);
                ++written;
            }
        }
    }
    return out;
}

// Raw pair bytes: the largest a pair reads as (5772), and ones that read as
// negative numbers or, as an offset, as positions near FFFFh.
Bytes raw(uint8_t a, uint8_t b) { return {a, b}; }
// Takes the pairs as ready bytes, so a test can use digits outside the ordinary 33 to 57.
Bytes header_raw(Bytes oset, Bytes len, uint8_t type) {
    Bytes h = oset;
    h.insert(h.end(), len.begin(), len.end());
    h.push_back(type);
    return h;
}
Bytes run_raw(Bytes count, uint8_t value) {
    Bytes r{14};
    r.insert(r.end(), count.begin(), count.end());
    r.push_back(value);
    return r;
}

struct HostileCase {
    const char* name;
    Bytes body;
};

std::vector<HostileCase> hostile_updates() {
    const Bytes most = raw(255, 255);  // 5772
    std::vector<HostileCase> out;
    out.push_back({"longest run from the top", body(1, 1, {header(0, 5772, 'A')}, {run_raw(most, 'x')})});
    // 0 - 858 as a position: FCA6h, the run wraps past FFFFh onto the screen.
    out.push_back({"run wrapping from below zero",
                   body(1, 1, {header_raw(raw(0, 0), most, 'B')}, {run_raw(most, 'w')})});
    out.push_back({"odd position wrapping", body(1, 1, {header_raw(raw(0, 1), most, 'B')}, {run_raw(most, 0x1E)})});
    out.push_back({"run from the last cells", body(1, 1, {header(3990, 5772, 'A')}, {run_raw(most, 'e'), {'f'}})});
    out.push_back({"negative and zero counts among runs",
                   body(1, 1, {header(10, 40, 'A')},
                        {run_raw(raw(0, 0), 'n'), run(0, 'z'), run(3, 'a'), run_raw(raw(32, 255), 'b'), {'c'}})});
    out.push_back({"literals, a sweep, literals over it",
                   body(1, 1, {header(0, 8, 'A'), header(1, 5772, 'B'), header(2, 3, 'A')},
                        {{'1', '2', '3', '4', '5', '6', '7', '8'}, run_raw(most, 0x4F), {'p', 'q', 'r'}})});
    // Two sweeps use up one write per screen byte but one; the third is held
    // back; the literal after it must still land on top.
    out.push_back({"a write after the held-back ones",
                   body(1, 1, {header(0, 2000, 'A'), header(1, 1999, 'B'), header(0, 2000, 'A'), header(0, 1, 'A')},
                        {run(2000, 'x'), run(1999, 0x1F), run(2000, 'z'), {'L'}})});
    // Many headers, each one sweep with its own value, at offsets that cut
    // the sweeps at different places: far more writes than one screen.
    {
        Bytes b{33, 33};
        Bytes data;
        for (int i = 0; i < 999; ++i) {
            const uint8_t a = uint8_t(33 + (i * 7) % 231), c = uint8_t(33 + (i * 13) % 25);
            Bytes h = i % 5 == 4 ? header_raw(raw(uint8_t(i % 33 == 4 ? 5 : i % 33), c), most, 'B')
                                   : header_raw(raw(a, c), most, i % 2 ? 'B' : 'A');
            b.insert(b.end(), h.begin(), h.end());
            Bytes r = run_raw(raw(uint8_t(100 + i % 155), uint8_t(33 + i % 25)), uint8_t(' ' + i % 90));
            data.insert(data.end(), r.begin(), r.end());
        }
        b.push_back(29);
        b.insert(b.end(), data.begin(), data.end());
        out.push_back({"999 sweeps", b});
    }
    // Headers only: once the ring is used up every cell repeats its last
    // byte, the end byte, for the length of each of 2000 headers.
    {
        Bytes b{33, 33};
        for (int i = 0; i < 1799; ++i) {
            Bytes h = header_raw(raw(uint8_t(33 + i % 200), uint8_t(33 + i % 25)), most, i % 3 ? 'B' : 'A');
            b.insert(b.end(), h.begin(), h.end());
        }
        out.push_back({"headers the ring runs out on", b});
    }
    out.push_back({"ring used up inside a header", {33, 33, 33, 33, 40}});
    // Stretches of literals, painted a stretch at a time: the values the
    // framing lets through, escaped ones among them.
    auto literals = [](int n, int seed) {
        Bytes l;
        for (int i = 0; i < n; ++i) l.push_back(uint8_t(32 + (i * 37 + seed) % 223));
        return l;
    };
    out.push_back({"literals wrapping from below zero",
                   body(1, 1, {header_raw(raw(0, 0), raw(33, 60), 'A')}, {literals(1000, 0)})});
    out.push_back({"literals past the last cell", body(1, 1, {header(3990, 700, 'B')}, {literals(700, 5)})});
    // A sweep and a screen of literals leave one direct write; the next
    // stretch goes partly straight to the screen and partly held back.
    out.push_back({"literals across the held-back line",
                   body(1, 1, {header(1, 1999, 'B'), header(0, 2000, 'A'), header(1000, 600, 'A'), header(2, 3, 'A')},
                        {run(1999, 0x1F), literals(2000, 1), literals(300, 2), run(20, 'r'), literals(280, 3),
                         {'L', 'M', 'N'}})});
    out.push_back({"literals the ring runs out in", body(1, 1, {header(100, 900, 'A')}, {literals(500, 4)})});
    return out;
}

TEST(Decoder, HostileUpdatesPaintAsOneByOne) {
    for (pc::Adapter a : {pc::Adapter::colour, pc::Adapter::mono}) {
        for (const auto& c : hostile_updates()) {
            SCOPED_TRACE(c.name);
            ASSERT_LE(c.body.size() + 2, RECEIVE_RING_SIZE);
            RemotePc pc(a);
            decode(pc, c.body);
            Bytes ring{2};
            ring.insert(ring.end(), c.body.begin(), c.body.end());
            ring.push_back(4);
            const OneByOne want = paint_one_by_one(ring, a == pc::Adapter::mono, 0xEE);
            ASSERT_EQ(pc.gvr->decoder.micnt, want.headers.size());
            for (size_t i = 0; i < want.headers.size(); ++i) {
                ASSERT_EQ(pc.gvr->decoder.msg_oset[i], want.headers[i].oset) << "header " << i;
                ASSERT_EQ(pc.gvr->decoder.msg_len[i], want.headers[i].len) << "header " << i;
                ASSERT_EQ(pc.gvr->decoder.msg_type[i], want.headers[i].type) << "header " << i;
            }
            for (uint16_t off = 0; off < SCREEN_BYTES; ++off) ASSERT_EQ(pc.screen_byte(off), want.screen[off]) << "offset " << off;
            for (uint16_t off = SCREEN_BYTES; off < SCREEN_BYTES + 64; ++off) ASSERT_EQ(pc.screen_byte(off), 0xEE);
        }
    }
}

TEST(Decoder, FirstUpdateClearsTheScreen) {
    RemotePc pc;
    decode(pc, body(2, 3, {header(0, 1, 'A')}, {{'k'}}), true);
    EXPECT_EQ(pc.screen_byte(0), 'k');
    EXPECT_EQ(pc.screen_byte(1), 0x07);
    for (uint16_t off = 2; off < SCREEN_BYTES; off += 2) {
        ASSERT_EQ(pc.screen_byte(off), ' ') << off;
        ASSERT_EQ(pc.screen_byte(uint16_t(off + 1)), 0x07) << off;
    }
    EXPECT_EQ(pc.gvr->decoder.clear_before_next_update, 0);
    EXPECT_EQ(pc.gvr->decoder.srow, 2);
    EXPECT_EQ(pc.gvr->decoder.scol, 3);
    // An update with no headers clears too when it is the first.
    RemotePc pc2;
    decode(pc2, body(1, 1, {}, {}), true);
    EXPECT_EQ(pc2.screen_byte(0), ' ');
    EXPECT_EQ(pc2.screen_byte(3999), 0x07);
}

}  // namespace
}  // namespace gvr::test
