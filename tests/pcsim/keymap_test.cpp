/*
 * Pins down how terminal input becomes PC key codes. Tables of named keys and characters go
 * through map_input, and check compares the make code, the extended flag and the modifiers; a
 * further test covers the prefix letters. The last test drives EscAlt with made-up timestamps, so
 * no real waiting is needed. TermInput links the two halves: EscAlt takes and returns it, and
 * map_input reads its alt flag.
 */
#include <gtest/gtest.h>

#include "pcsim/esc_alt.h"
#include "pcsim/keymap.h"

using namespace pcsim;

namespace {

struct Expect {
    // Order counts, because the whole vector is compared: Alt+X must list ALT before SHIFT.
    std::vector<uint8_t> modifiers;
    uint8_t make;
    bool extended;
};

void check(const TermInput& in, const Expect& e, const std::string& what) {
    SCOPED_TRACE(what);
    auto c = map_input(in);
    // A fatal assertion in a helper returns only from the helper, so an unmapped input fails its
    // own row before c is dereferenced, and the caller's loop goes on.
    ASSERT_TRUE(c);
    std::vector<uint8_t> mods;
    for (auto& m : c->modifiers) mods.push_back(m.make);
    EXPECT_EQ(mods, e.modifiers);
    EXPECT_EQ(c->key.make, e.make);
    EXPECT_EQ(c->key.extended, e.extended);
}

TermInput key(const char* name, bool alt = false) { return TermInput{true, 0, name, alt}; }
TermInput chr(char32_t c, bool alt = false) { return TermInput{false, c, "", alt}; }

constexpr uint8_t CTRL = 0x1D, SHIFT = 0x2A, ALT = 0x38;

}  // namespace

TEST(KeyMap, NamedKeys) {
    struct Case { const char* name; Expect e; };
    // Function keys run in banks of twelve: KEY_F(26) is 24 + 2, so Ctrl with F2 (0x3C). F1 to F10
    // are consecutive codes from 0x3B, but F11 and F12 jump to 0x57. In names such as kRIT6 the
    // digit less one is a bit mask of 1 Shift, 2 Alt, 4 Ctrl: 6 - 1 = 5 gives Ctrl and Shift.
    const Case cases[] = {
        {"KEY_UP", {{}, 0x48, true}},          {"KEY_DOWN", {{}, 0x50, true}},
        {"KEY_LEFT", {{}, 0x4B, true}},        {"KEY_RIGHT", {{}, 0x4D, true}},
        {"KEY_HOME", {{}, 0x47, true}},        {"KEY_END", {{}, 0x4F, true}},
        {"KEY_PPAGE", {{}, 0x49, true}},       {"KEY_NPAGE", {{}, 0x51, true}},
        {"KEY_IC", {{}, 0x52, true}},          {"KEY_DC", {{}, 0x53, true}},
        {"KEY_BACKSPACE", {{}, 0x0E, false}},  {"KEY_ENTER", {{}, 0x1C, false}},
        {"KEY_BTAB", {{SHIFT}, 0x0F, false}},  {"KEY_SLEFT", {{SHIFT}, 0x4B, true}},
        {"KEY_F(1)", {{}, 0x3B, false}},       {"KEY_F(10)", {{}, 0x44, false}},
        {"KEY_F(11)", {{}, 0x57, false}},      {"KEY_F(12)", {{}, 0x58, false}},
        {"KEY_F(13)", {{SHIFT}, 0x3B, false}}, {"KEY_F(26)", {{CTRL}, 0x3C, false}},
        {"KEY_F(49)", {{ALT}, 0x3B, false}},   {"kUP5", {{CTRL}, 0x48, true}},
        {"kLFT3", {{ALT}, 0x4B, true}},        {"kDC2", {{SHIFT}, 0x53, true}},
        {"kRIT6", {{CTRL, SHIFT}, 0x4D, true}},
    };
    for (auto& c : cases) check(key(c.name), c.e, c.name);
    EXPECT_FALSE(map_input(key("KEY_MOUSE")));
    EXPECT_FALSE(map_input(key("kUP9")));
}

TEST(KeyMap, CharactersControlsAndAlt) {
    struct Case { TermInput in; Expect e; const char* what; };
    // CR, tab and Esc are control codes with keys of their own and must not turn into Ctrl plus a
    // letter, while 0x03 becomes Ctrl with C, the third letter.
    const Case cases[] = {
        {chr('a'), {{}, 0x1E, false}, "a"},
        {chr('A'), {{SHIFT}, 0x1E, false}, "A"},
        {chr('#'), {{SHIFT}, 0x04, false}, "#"},
        {chr('.'), {{}, 0x34, false}, "."},
        {chr(' '), {{}, 0x39, false}, "space"},
        {chr('\r'), {{}, 0x1C, false}, "CR"},
        {chr('\t'), {{}, 0x0F, false}, "tab"},
        {chr(0x7F), {{}, 0x0E, false}, "DEL as backspace"},
        {chr(0x1B), {{}, 0x01, false}, "esc"},
        {chr(0x03), {{CTRL}, 0x2E, false}, "ctrl+c"},
        {chr(0x12), {{CTRL}, 0x13, false}, "ctrl+r"},
        {chr('x', true), {{ALT}, 0x2D, false}, "alt+x"},
        {chr('.', true), {{ALT}, 0x34, false}, "alt+."},
        {chr('X', true), {{ALT, SHIFT}, 0x2D, false}, "alt+X"},
        {key("KEY_UP", true), {{ALT}, 0x48, true}, "esc up"},
    };
    for (auto& c : cases) check(c.in, c.e, c.what);
    EXPECT_FALSE(map_input(chr(U'é')));
}

TEST(KeyMap, PrefixLetters) {
    EXPECT_EQ(prefix_action('h'), PrefixAction::show_host);
    EXPECT_EQ(prefix_action('r'), PrefixAction::show_remote);
    EXPECT_EQ(prefix_action('b'), PrefixAction::ctrl_break);
    EXPECT_EQ(prefix_action('q'), PrefixAction::quit);
    EXPECT_EQ(prefix_action('?'), PrefixAction::help);
    EXPECT_EQ(prefix_action(PREFIX_KEY), PrefixAction::send_prefix);
    EXPECT_EQ(prefix_action('z'), PrefixAction::none);
}

// Esc as Alt at a person's pace: what comes out, and when, for inputs at
// given moments (ms).
TEST(EscAlt, APersonsEscThenKeyIsAltAndALoneEscWaits) {
    struct Step { int at_ms; char32_t in; const char* out; };  // in 0: only time passes
    struct Case { const char* what; std::vector<Step> steps; };
    // The window closes at exactly 500 ms: nothing at 499, Esc at 500. In "Esc Esc" the second
    // press releases one Esc and is not itself held, so nothing is left to come out at 700.
    const Case cases[] = {
        {"Esc then . 150 ms later", {{0, 0x1B, ""}, {150, '.', "alt ."}}},
        {"Esc then x 480 ms later", {{0, 0x1B, ""}, {480, 'x', "alt x"}}},
        {"lone Esc", {{0, 0x1B, ""}, {499, 0, ""}, {500, 0, "esc"}, {900, 'a', "a"}}},
        {"Esc Esc", {{0, 0x1B, ""}, {100, 0x1B, "esc"}, {700, 0, ""}}},
        {"keys without Esc", {{0, 'a', "a"}, {1, 'b', "b"}}},
    };
    auto name = [](const std::optional<TermInput>& in) -> std::string {
        if (!in) return "";
        std::string s = in->alt ? "alt " : "";
        return s + (in->ch == 0x1B ? std::string("esc") : std::string(1, char(in->ch)));
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        EscAlt e;
        for (auto& st : c.steps) {
            // Widened before multiplying, since a 32-bit int would overflow from 2148 ms on.
            int64_t now = int64_t(st.at_ms) * 1'000'000;
            std::string got = st.in ? name(e.feed(TermInput{false, st.in, "", false}, now)) : name(e.expire(now));
            EXPECT_EQ(got, st.out) << "at " << st.at_ms << " ms";
        }
    }
    EscAlt e;
    // Fed at time 0, so the deadline equals the window length itself.
    e.feed(TermInput{false, 0x1B, "", false}, 0);
    EXPECT_EQ(e.deadline(), EscAlt::WINDOW_NS);
}
