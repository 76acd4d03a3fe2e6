// Painting complete updates onto the remote screen.
#include <array>

#include "common/link_protocol.h"
#include "tests/remote/fixture.h"

namespace gvr::test {
namespace {

using Bytes = std::vector<uint8_t>;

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
    Bytes r{14};
    Bytes c = pair(count);
    r.insert(r.end(), c.begin(), c.end());
    r.push_back(value);
    return r;
}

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
        ASSERT_EQ(pc.gvr->rx_state, RX_COMPLETE);
        ASSERT_EQ(pc.gvr->rx_checksum, pc.gvr->rx_checksum_received);
        pc.gvr->clear_before_next_update = clear ? 1 : 0;
        pc.gvr->update_decode();
    });
}

TEST(Decoder, WorkedExample) {
    RemotePc pc;
    Bytes u{2, 0x25, 0x2A, 0x21, 0x21, 0x21, 0x24, 0x41, 0x1D, 0x61, 0x62, 0x63, 4, 0x30};
    pc.run([&] {
        pc.feed(u);
        ASSERT_EQ(pc.gvr->rx_checksum, pc.gvr->rx_checksum_received);
        pc.gvr->update_decode();
    });
    Gvr& g = *pc.gvr;
    EXPECT_EQ(g.srow, 5);
    EXPECT_EQ(g.scol, 10);
    EXPECT_EQ(g.micnt, 1);
    EXPECT_EQ(g.msg_oset[0], 0);
    EXPECT_EQ(g.msg_len[0], 3);
    EXPECT_EQ(g.msg_type[0], 'A');
    EXPECT_EQ(pc.screen_byte(0), 'a');
    EXPECT_EQ(pc.screen_byte(2), 'b');
    EXPECT_EQ(pc.screen_byte(4), 'c');
    EXPECT_EQ(pc.screen_byte(6), ' ');  // as the BIOS left it
    EXPECT_EQ(g.link_ready, 1);
}

struct PaintCase {
    const char* name;
    Bytes body;
    std::vector<std::pair<uint16_t, uint8_t>> expect;  // screen offset, byte
    std::vector<uint16_t> untouched;
};

TEST(Decoder, Painting) {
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
    const Bytes mono_expect{0x07, 0x00, 0x07, 0x0F, 0x70, 0x07, 0x07};
    for (pc::Adapter a : {pc::Adapter::mono, pc::Adapter::colour}) {
        RemotePc pc(a);
        Bytes data = values;
        data.insert(data.end(), values.begin(), values.end());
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
    EXPECT_EQ(pc.gvr->micnt, 900);
    for (uint16_t i = 0; i < 900; ++i) ASSERT_EQ(pc.screen_byte(uint16_t(i * 4)), 'A' + i % 26) << i;
    EXPECT_EQ(pc.screen_byte(2), 0xEE);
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
    EXPECT_EQ(pc.gvr->clear_before_next_update, 0);
    EXPECT_EQ(pc.gvr->srow, 2);
    EXPECT_EQ(pc.gvr->scol, 3);
    // An update with no headers clears too when it is the first.
    RemotePc pc2;
    decode(pc2, body(1, 1, {}, {}), true);
    EXPECT_EQ(pc2.screen_byte(0), ' ');
    EXPECT_EQ(pc2.screen_byte(3999), 0x07);
}

}  // namespace
}  // namespace gvr::test
