// The host's screen updates, byte for byte.
#include <gtest/gtest.h>

#include "host_rig.h"
#include "update_reader.h"

namespace gvtest {
namespace {

using Bytes = std::vector<uint8_t>;

// Header bytes for a stretch.
Bytes header(int oset, int len, char type) {
    // A pair is two base-25 digits, each plus 33: 160 is 6 * 25 + 10 and goes out as 39, 43.
    // `oset` counts bytes from the top left of the screen, `len` counts values of one type.
    auto o = gv::encode_pair(uint16_t(oset));
    auto l = gv::encode_pair(uint16_t(len));
    return {o.first, o.second, l.first, l.second, uint8_t(type)};
}
// `value` goes in as it stands on the line, so the caller passes it already escaped: run_of(4,
// 247) stands for four zeros.
Bytes run_of(int n, uint8_t value) {
    auto p = gv::encode_pair(uint16_t(n));
    return {gv::LINK_RUN, p.first, p.second, value};
}
Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

TEST(EncodePair, ExamplesAndRoundTrip) {
    struct { uint16_t v; uint8_t a, b; } cases[] = {
        {0, 33, 33}, {1, 33, 34}, {160, 39, 43}, {2000, 113, 33}, {3999, 192, 57}};
    for (auto c : cases) {
        EXPECT_EQ(gv::encode_pair(c.v), (gv::Pair{c.a, c.b})) << c.v;
    }
    // The screen has 4000 bytes, 25 rows of 160, so 3999 is the largest offset. Its digits are 159
    // and 24, and 24 is the most a second digit can be, hence the limit of 57.
    for (uint16_t v = 0; v < 4000; ++v) {
        auto p = gv::encode_pair(v);
        ASSERT_EQ(gv::decode_pair(p.first, p.second), v);
        ASSERT_GE(p.first, 33);
        ASSERT_LE(p.second, 57);
    }
}

TEST(LinkEscape, BothWays) {
    for (int v = 0; v < 256; ++v) {
        // LINK_END closes the data and LINK_RUN opens a run, so neither may go out as a plain
        // value: a reader would stop early or take the next bytes for a count.
        uint8_t sent = gv::link_escape(uint8_t(v));
        EXPECT_NE(sent, gv::LINK_END);
        EXPECT_NE(sent, gv::LINK_RUN);
        uint8_t back = gv::link_unescape(sent);
        // 244, 245, 247 and 248 stand for the escaped values and arrive as them.
        bool lost = v == 244 || v == 245 || v == 247 || v == 248;
        if (!lost) {
            EXPECT_EQ(back, v);
        }
    }
    EXPECT_EQ(gv::link_unescape(gv::link_escape(248)), 255);
    EXPECT_EQ(gv::link_unescape(gv::link_escape(247)), 0);
}

// The three update examples of the link's description, from a real screen.
TEST(Encoder, WorkedExamples) {
    {
        HostRig h;
        h.cursor(0, 0);
        // The cursor goes out as row and column plus 33, so the top left is 33, 33. The byte after
        // 4 is the XOR of 2 through 4: 2 ^ 33 ^ 33 ^ 29 ^ 4 = 27.
        EXPECT_EQ(h.poll(0), (Bytes{19, 2, 33, 33, 29, 4, 27, 20}));
    }
    {
        HostRig h;
        h.fill('x', 7);
        h.poll(0);  // the remote side now has the screen
        for (int c = 0; c < 80; ++c) h.put(1, c, ' ', 7);
        h.cursor(1, 0);
        // Offset 160 is 39, 43 and length 80 is 36, 38 (3 * 25 + 5). The 80 spaces shrink to one
        // run, 14, 36, 38, 32, whose count is that same pair.
        EXPECT_EQ(h.poll(0), (Bytes{19, 2, 34, 33, 39, 43, 36, 38, 65, 29, 14, 36, 38, 32, 4, 123, 20}));
    }
    {
        HostRig h;
        h.put(0, 0, 'x', 7);
        h.cursor(0, 0);
        // The headers for both kinds come before 29 and the data follows in the same order: 120
        // for offset 0, then 7 for offset 1.
        EXPECT_EQ(h.poll(1),
                  (Bytes{19, 2, 33, 33, 33, 33, 33, 34, 65, 33, 34, 33, 34, 66, 29, 120, 7, 4, 100, 20}));
    }
}

// Each case starts from a screen the remote side already has (all 'x' on
// attribute 7), changes some cells and polls once.
struct Case {
    const char* name;
    // Handed to poll: with 1 attributes are sent too, with 0 characters only.
    uint16_t attributes;
    std::function<void(HostRig&)> change;
    Bytes headers, data;
};

TEST(Encoder, Cases) {
    // A cell's character is at row * 160 + column * 2, its attribute one byte further. A stretch
    // steps over the other kind: header(158, 2, 'A') covers offsets 158 and 160, the last cell of
    // one row and the first of the next.
    std::vector<Case> cases = {
        {"no change", 1, [](HostRig&) {}, {}, {}},
        {"stretch across a row end", 0,
         [](HostRig& h) { h.put(0, 79, 'a', 7); h.put(1, 0, 'b', 7); },
         header(158, 2, 'A'), {'a', 'b'}},
        {"three equal values are literals", 0,
         [](HostRig& h) { for (int c = 5; c < 8; ++c) h.put(3, c, 'q', 7); },
         header(3 * 160 + 10, 3, 'A'), {'q', 'q', 'q'}},
        {"four equal values are a run", 0,
         [](HostRig& h) { for (int c = 5; c < 9; ++c) h.put(3, c, 'q', 7); },
         header(3 * 160 + 10, 4, 'A'), run_of(4, 'q')},
        {"five equal values are a run of five", 0,
         [](HostRig& h) { for (int c = 5; c < 10; ++c) h.put(3, c, 'q', 7); },
         header(3 * 160 + 10, 5, 'A'), run_of(5, 'q')},
        {"a run then literals then a run", 0,
         [](HostRig& h) {
             // The header's length of 11 counts screen values, not bytes on the line: the two runs
             // take 4 bytes each and the literals 2, so 10 are sent.
             const char* t = "aaaabcddddd";
             for (int c = 0; t[c]; ++c) h.put(2, c, uint8_t(t[c]), 7);
         },
         header(320, 11, 'A'), cat({run_of(4, 'a'), {'b', 'c'}, run_of(5, 'd')})},
        {"two changed values between unchanged ones", 0,
         [](HostRig& h) { h.put(4, 10, '1', 7); h.put(4, 11, '2', 7); },
         header(4 * 160 + 20, 2, 'A'), {'1', '2'}},
        {"character changed, attribute kept", 1, [](HostRig& h) { h.put(5, 5, 'y', 7); },
         header(5 * 160 + 10, 1, 'A'), {'y'}},
        {"attribute changed, character kept", 1, [](HostRig& h) { h.put(5, 5, 'x', 0x1F); },
         header(5 * 160 + 11, 1, 'B'), {0x1F}},
        {"attribute change alone without attributes", 0, [](HostRig& h) { h.put(5, 5, 'x', 0x1F); }, {}, {}},
        {"same cell in both kinds, characters first", 1, [](HostRig& h) { h.put(0, 1, 'z', 4); },
         cat({header(2, 1, 'A'), header(3, 1, 'B')}), {'z', 245}},
        {"escaped literals", 0,
         [](HostRig& h) { uint8_t v[] = {0, 4, 14, 255, 244}; for (int c = 0; c < 5; ++c) h.put(6, c, v[c], 7); },
         header(960, 5, 'A'), {247, 245, 244, 248, 244}},
        {"escaped run values", 1,
         [](HostRig& h) {
             // Four cells of each value make the shortest run. The character stays 'x', so only
             // attributes differ.
             uint8_t v[] = {0, 4, 14, 255};
             for (int i = 0; i < 4; ++i)
                 for (int c = 0; c < 4; ++c) h.put(7, i * 4 + c, 'x', v[i]);
         },
         header(7 * 160 + 1, 16, 'B'), cat({run_of(4, 247), run_of(4, 245), run_of(4, 244), run_of(4, 248)})},
        {"last cell of the screen", 1, [](HostRig& h) { h.put(24, 79, 'e', 2); },
         cat({header(3998, 1, 'A'), header(3999, 1, 'B')}), {'e', 2}},
        {"whole row blanked", 1, [](HostRig& h) { for (int c = 0; c < 80; ++c) h.put(9, c, ' ', 0x70); },
         cat({header(1440, 80, 'A'), header(1441, 80, 'B')}), cat({run_of(80, ' '), run_of(80, 0x70)})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HostRig h;
        h.fill('x', 7);
        // Brings the remote copy level with the fill, attributes included. Without it the fill
        // itself would be in the answer checked below.
        h.poll(1);
        c.change(h);
        h.cursor(12, 40);
        EXPECT_EQ(h.poll(c.attributes), answer_of(13, 41, c.headers, c.data));
        // The change is recorded as sent: the next poll has nothing.
        EXPECT_EQ(h.poll(c.attributes), answer_of(13, 41, {}, {}));
    }
}

TEST(Encoder, WholeScreenAfterReset) {
    HostRig h;
    h.fill(' ', 7);
    h.cursor(0, 0);
    // Characters and attributes are compared as separate sequences, so a uniform screen costs just
    // two headers and two runs.
    EXPECT_EQ(h.poll(1), answer_of(1, 1, cat({header(0, 2000, 'A'), header(1, 2000, 'B')}),
                                   cat({run_of(2000, ' '), run_of(2000, 7)})));
    // Zero values equal the cleared copy and are not sent.
    HostRig z;
    z.put(10, 0, 'k', 0);
    EXPECT_EQ(z.poll(1), answer_of(1, 1, header(1600, 1, 'A'), {'k'}));
}

// Every other cell changed, characters and attributes: 2000 one-value
// stretches, far more headers than the remote side keeps of one update.
TEST(Encoder, LargeUpdatesAreCappedAndFollowInLaterPolls) {
    HostRig h;
    for (int r = 0; r < 25; ++r)
        for (int c = 0; c < 80; ++c)
            if ((r * 80 + c) % 2 == 0) h.put(r, c, uint8_t('A' + r), uint8_t(1 + c % 15));
    // Kept across the polls, so updates build on one another and the final comparison shows up a
    // stretch lost at a cap.
    Image remote{};
    int polls = 0;
    for (;;) {
        auto line = h.poll(1);
        auto ups = updates_in(line);
        ASSERT_EQ(ups.size(), 1u);
        const Update& u = ups[0];
        ASSERT_TRUE(u.checksum_ok);
        EXPECT_LE(int(u.bytes.size()) - 1, gv::UPDATE_MAX_BYTES);
        EXPECT_LE(int(u.headers.size()), gv::UPDATE_MAX_HEADERS);
        ASSERT_TRUE(update_apply(u, remote));
        ++polls;
        // An update without headers means nothing is left to send. The limit below stops the loop
        // if the encoder keeps resending.
        if (u.headers.empty()) break;
        ASSERT_LT(polls, 10);
    }
    // 700 headers, then the remaining 1300 in two more, then nothing.
    EXPECT_EQ(polls, 4);
    EXPECT_EQ(remote, h.screen());
}

// The cap takes whole stretches in order and leaves the first that does not
// fit, even when a later one would.
TEST(Encoder, CapStopsAtTheFirstStretchThatDoesNotFit) {
    HostRig h;
    // Using only even columns leaves an unchanged cell between neighbours, so each 'a' is a
    // stretch of its own. The last, i = 699, lands on row 17, column 38, well before the 'b',
    // which is stretch 701.
    for (int i = 0; i < 700; ++i) h.put(i * 2 / 80, i * 2 % 80, 'a', 0);
    h.put(24, 70, 'b', 0);
    auto first = updates_in(h.poll(0));
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].headers.size(), 700u);
    EXPECT_TRUE(h.g.encoder.update_capped);
    auto second = updates_in(h.poll(0));
    ASSERT_EQ(second.size(), 1u);
    // The 700 stretches already sent count as known to the remote side, so only the 'b' remains,
    // at 24 * 160 + 70 * 2 = 3980.
    ASSERT_EQ(second[0].headers.size(), 1u);
    EXPECT_EQ(second[0].headers[0].oset, 24 * 160 + 140);
}

}  // namespace
}  // namespace gvtest
