// The web view's pure parts: its address, the token, the Host and Origin
// checks, and the messages both ways.
#include <gtest/gtest.h>

#include <cstring>
#include <set>

#include "pcsim/web/address.h"
#include "pcsim/web/message.h"
#include "pcsim/web/token.h"

using namespace pcsim;
using namespace pcsim::web;

TEST(WebAddress, ParsesAndRefuses) {
    struct Case { const char* text; const char* host; uint16_t port; };
    const Case good[] = {
        {"8080", "127.0.0.1", 8080},   {"0", "127.0.0.1", 0},           {"0.0.0.0:80", "0.0.0.0", 80},
        {"[::1]:9000", "::1", 9000},   {"LocalHost:5", "localhost", 5}, {"192.168.1.4:65535", "192.168.1.4", 65535},
    };
    for (auto& c : good) {
        SCOPED_TRACE(c.text);
        WebAddress a = parse_web_address(c.text);
        EXPECT_EQ(a.host, c.host);
        EXPECT_EQ(a.port, c.port);
    }
    // Apart from localhost no name is taken, and a host without a port is refused. "::1:80" fails
    // because without brackets the port cannot be told from the address.
    for (const char* bad : {"", "65536", "-1", "80x", "example.com:80", "[::1]", "[::1]80", "::1:80", "1.2.3:80",
                            "127.0.0.1:", "[nonsense]:80"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(parse_web_address(bad), std::invalid_argument);
    }
}

TEST(WebToken, RandomHexAndComparedWhole) {
    std::set<std::string> seen;
    for (int i = 0; i < 8; ++i) {
        std::string t = make_token();
        ASSERT_EQ(t.size(), 32u);
        EXPECT_EQ(t.find_first_not_of("0123456789abcdef"), std::string::npos);
        seen.insert(t);
    }
    // 32 hex digits hold 128 bits, so a repeat among eight tokens would mean a broken generator,
    // not chance.
    EXPECT_EQ(seen.size(), 8u);
    const std::string t = "0123456789abcdef0123456789abcdef";
    EXPECT_TRUE(token_equal(t, t));
    // A prefix, a longer string, and strings differing only in the first or last character: the
    // comparison must cover the length and both ends. The NUL string has the right length but the
    // wrong bytes.
    for (std::string bad : {std::string(), t.substr(0, 31), t + "0", "1" + t.substr(1), t.substr(0, 31) + "e",
                            std::string(t.size(), '\0')})
        EXPECT_FALSE(token_equal(bad, t)) << bad;
    // An empty token would let everyone in.
    EXPECT_FALSE(token_equal("", ""));
}

TEST(WebHostCheck, HostsAndOrigins) {
    HostCheck loop("127.0.0.1", 8080);
    for (const char* ok : {"127.0.0.1:8080", "localhost:8080", "LOCALHOST:8080"}) EXPECT_TRUE(loop.host_ok(ok)) << ok;
    // Names a foreign site points here, other ports, junk.
    for (const char* bad : {"evil.example:8080", "127.0.0.1:8081", "127.0.0.1", "10.0.0.1:8080", "", ":8080",
                            "127.0.0.1:8080:1", "127.0.0.1:80a", "[::1]:8080", "local host:8080"})
        EXPECT_FALSE(loop.host_ok(bad)) << bad;

    // Bound to all interfaces, the server accepts any numeric address as Host but not a name,
    // since a foreign site can point its own name here. Port 80 may be left out, being the default
    // of HTTP.
    HostCheck any("0.0.0.0", 80);
    EXPECT_TRUE(any.host_ok("192.168.1.9"));
    EXPECT_TRUE(any.host_ok("192.168.1.9:80"));
    EXPECT_TRUE(any.host_ok("[fe80::1]:80"));
    EXPECT_FALSE(any.host_ok("myhost.lan"));

    HostCheck six("::1", 9000);
    EXPECT_TRUE(six.host_ok("[::1]:9000"));
    // Another spelling of ::1, so addresses have to be compared by value and not as text.
    EXPECT_TRUE(six.host_ok("[0:0::1]:9000"));
    EXPECT_TRUE(six.host_ok("localhost:9000"));

    // Two things must hold: the origin matches the Host of the same request, and that Host is
    // itself acceptable. evil.example sent to evil.example meets the first and fails the second.
    struct Case { const char* origin; const char* host; bool ok; };
    const Case cases[] = {
        {"http://127.0.0.1:8080", "127.0.0.1:8080", true},
        {"http://localhost:8080", "localhost:8080", true},
        {"HTTP://LocalHost:8080", "localhost:8080", true},
        {"http://localhost:8080", "127.0.0.1:8080", false},  // another site as far as the browser knows
        {"http://evil.example:8080", "127.0.0.1:8080", false},
        {"http://evil.example:8080", "evil.example:8080", false},  // a rebound name
        {"https://127.0.0.1:8080", "127.0.0.1:8080", false},
        {"null", "127.0.0.1:8080", false},
        {"", "127.0.0.1:8080", false},
        {"http://127.0.0.1:8080/", "127.0.0.1:8080", false},
        {"http://127.0.0.1:8081", "127.0.0.1:8080", false},
    };
    for (auto& c : cases) EXPECT_EQ(loop.origin_ok(c.origin, c.host), c.ok) << c.origin << " to " << c.host;
    // Browsers leave the default port out of an Origin, so a missing port has to equal an explicit
    // 80.
    EXPECT_TRUE(any.origin_ok("http://192.168.1.9", "192.168.1.9:80"));
}

// A message is one letter and its arguments, parted by single spaces: `c` takes a decimal code
// point, `k` a key name, and a final "a" means Alt.
TEST(WebMessage, DecodesOnlyWhatThePageSends) {
    struct Case { const char* text; PageMessage::Kind kind; bool is_key; char32_t ch; const char* name; bool alt; };
    const Case good[] = {
        {"c 97", PageMessage::Kind::key, false, U'a', "", false},
        {"c 120 a", PageMessage::Kind::key, false, U'x', "", true},
        {"c 0", PageMessage::Kind::key, false, 0, "", false},
        {"c 1114111", PageMessage::Kind::key, false, 0x10FFFF, "", false},
        {"k KEY_F(5)", PageMessage::Kind::key, true, 0, "KEY_F(5)", false},
        {"k kUP5 a", PageMessage::Kind::key, true, 0, "kUP5", true},
        {"r", PageMessage::Kind::redraw, false, 0, "", false},
        {"p remote", PageMessage::Kind::show, false, 0, "", false},
    };
    for (auto& c : good) {
        SCOPED_TRACE(c.text);
        auto m = decode_page_message(c.text);
        ASSERT_TRUE(m);
        EXPECT_EQ(m->kind, c.kind);
        EXPECT_EQ(m->input.is_key, c.is_key);
        EXPECT_EQ(m->input.ch, c.ch);
        EXPECT_EQ(m->input.keyname, c.name);
        EXPECT_EQ(m->input.alt, c.alt);
        // Encoding must give back the same text, so each message has just one spelling. That is
        // why "c 097" and doubled spaces are refused below.
        EXPECT_EQ(encode_page_message(*m), c.text);
    }
    EXPECT_EQ(decode_page_message("p remote")->pc, "remote");
    const std::string too_long = "k " + std::string(30, 'A');
    // 1114112 is one past the last code point 0x10FFFF, and 55296 is 0xD800, the first surrogate.
    // The string with a NUL needs its length given, or it would shrink to the valid "c 9".
    for (const std::string& bad : std::vector<std::string>{"", " ", "c", "c ", "c  97", " c 97", "c 97 ", "c 97 b", "c 97 a a", "c -1", "c +1",
                            "c 097", "c 1114112", "c 55296", "c 12345678", "c x", "k", "k KEY UP", "k KEY-UP",
                            "k \xC3\xA9", "r r", "p", "p Remote", "p a b", "x 1", "C 97", too_long,
                            std::string("c 9\0", 4), "k KEY_UP\n", "c 97 a\r"}) {
        EXPECT_FALSE(decode_page_message(bad)) << "'" << bad << "'";
    }
}

TEST(WebMessage, PageKeysBecomeTheTerminalsKeys) {
    // Alt+X ends a session and Ctrl+C breaks: both must arrive as the PC
    // keys a terminal would give.
    struct Case { const char* text; std::vector<uint8_t> modifiers; uint8_t make; };
    // The numbers are PC make codes: 0x38 is Alt, 0x1D Ctrl, 0x2A Shift. Code 3 becomes Ctrl with
    // the C key, yet 13 is plain Enter and not Ctrl+M. 65 is a capital, so Shift comes with it.
    const Case cases[] = {
        {"c 120 a", {0x38}, 0x2D}, {"c 3", {0x1D}, 0x2E}, {"c 13", {}, 0x1C}, {"k kHOM5", {0x1D}, 0x47},
        {"k KEY_F(13)", {0x2A}, 0x3B}, {"c 27", {}, 0x01}, {"c 127", {}, 0x0E}, {"c 65", {0x2A}, 0x1E},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto m = decode_page_message(c.text);
        ASSERT_TRUE(m);
        auto chord = map_input(m->input);
        ASSERT_TRUE(chord);
        std::vector<uint8_t> mods;
        for (auto& k : chord->modifiers) mods.push_back(k.make);
        EXPECT_EQ(mods, c.modifiers);
        EXPECT_EQ(chord->key.make, c.make);
    }
}

// Cells (0,0) and (24,79) are the two ends of the cell array, so a wrong stride or header size
// shows at the last one.
TEST(WebMessage, ScreenCarriesStylesAndCursor) {
    Frame f;
    f.set(0, 0, 0xDB, 0x9E);   // blinking yellow on blue
    f.set(24, 79, 'x', 0x70);  // black on grey
    f.cursor_row = 24;
    f.cursor_col = 79;
    f.cursor_block = true;
    // The four bytes of the number all differ, which makes their order visible: 4 at offset 1 and
    // 1 at offset 4, so the low byte goes first.
    std::string m = encode_screen(f, 0x01020304, 1234.5);
    ASSERT_EQ(m.size(), SCREEN_MESSAGE_SIZE);
    auto at = [&](size_t i) { return static_cast<unsigned char>(m[i]); };
    EXPECT_EQ(at(0), 'S');
    EXPECT_EQ(at(1), 4);
    EXPECT_EQ(at(4), 1);
    double stamp;
    // Offset 5 is not aligned for a double, so the bytes are copied out instead of read through a
    // pointer.
    std::memcpy(&stamp, m.data() + 5, sizeof stamp);
    EXPECT_EQ(stamp, 1234.5);
    EXPECT_EQ(at(13), 24);
    EXPECT_EQ(at(14), 79);
    EXPECT_EQ(at(15), 3);
    const size_t first = SCREEN_HEADER, last = SCREEN_HEADER + (ROWS * COLS - 1) * 4;
    EXPECT_EQ(at(first), 0xDB);
    // 0x9E comes apart as foreground 14 (low four bits), background 1 (the next three) and blink
    // (the top bit), which is flag 1.
    EXPECT_EQ(at(first + 1), 14);
    EXPECT_EQ(at(first + 2), 1);
    EXPECT_EQ(at(first + 3), 1);
    EXPECT_EQ(at(last), 'x');
    EXPECT_EQ(at(last + 1), 0);
    EXPECT_EQ(at(last + 2), 7);
    EXPECT_EQ(at(last + 3), 0);
    // Monochrome: attribute 01 is underlined normal text.
    f.mono = true;
    f.set(0, 0, 'u', 0x01);
    // `at` holds `m` by reference, so the checks below read this new message. Foreground 1 must
    // turn into 7, and underline is flag 2.
    m = encode_screen(f, 1, 0);
    EXPECT_EQ(at(first + 1), 7);
    EXPECT_EQ(at(first + 3), 2);
}

TEST(WebMessage, StatusIsValidJsonText) {
    StatusInfo s{"pcsim", "host", {"host", "remote"}, "COM1 tty /dev/\xFFodd\"\\\x01 connected", 2};
    EXPECT_EQ(encode_status(s),
              "{\"t\":\"status\",\"title\":\"pcsim\",\"pc\":\"host\",\"pcs\":[\"host\",\"remote\"],"
              "\"link\":\"COM1 tty /dev/?odd\\\"\\\\\\u0001 connected\",\"viewers\":2}");
    EXPECT_EQ(json_string("caf\xC3\xA9 \xE2\x94\x80"), "\"caf\xC3\xA9 \xE2\x94\x80\"");
    // Truncated, overlong and surrogate forms are not UTF-8.
    EXPECT_EQ(json_string("\xC3 \xC0\xAF \xED\xA0\x80"), "\"? ?? ???\"");
    // The position in the map is the character code: code 0 is shown as a space (32), code 1 as
    // 9786.
    std::string g = encode_glyphs();
    EXPECT_TRUE(g.starts_with("{\"t\":\"glyphs\",\"map\":[32,9786,"));
    EXPECT_NE(g.find(",9608,"), std::string::npos);  // 0xDB, the full block
}
