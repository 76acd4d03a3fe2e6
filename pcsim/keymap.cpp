/*
 * Maps what the terminal delivers to chords in two steps: a named key or control character first
 * becomes a chord name such as "ctrl+left", which pc::parse_chord then turns into key codes.
 * Printable ASCII skips the names and goes through pc::chord_for_char. An empty name means there
 * is no PC key for the input, and map_input passes that on as nullopt. The prefix key's commands
 * are looked up separately, by prefix_action.
 */
#include "pcsim/keymap.h"

#include <cstring>

namespace pcsim {

namespace {

struct NamePair {
    const char* keyname;
    const char* chord;
};

constexpr NamePair NAMED[] = {
    {"KEY_UP", "up"},          {"KEY_DOWN", "down"},        {"KEY_LEFT", "left"},
    {"KEY_RIGHT", "right"},    {"KEY_HOME", "home"},        {"KEY_END", "end"},
    {"KEY_PPAGE", "pgup"},     {"KEY_NPAGE", "pgdn"},       {"KEY_IC", "ins"},
    {"KEY_DC", "del"},         {"KEY_BACKSPACE", "backspace"}, {"KEY_ENTER", "enter"},
    {"KEY_BTAB", "shift+tab"}, {"KEY_SLEFT", "shift+left"}, {"KEY_SRIGHT", "shift+right"},
    {"KEY_SR", "shift+up"},    {"KEY_SF", "shift+down"},    {"KEY_SHOME", "shift+home"},
    {"KEY_SEND", "shift+end"}, {"KEY_SPREVIOUS", "shift+pgup"}, {"KEY_SNEXT", "shift+pgdn"},
    {"KEY_SIC", "shift+ins"},  {"KEY_SDC", "shift+del"},    {"KEY_A1", "home"},
    {"KEY_A3", "pgup"},        {"KEY_C1", "end"},           {"KEY_C3", "pgdn"},
};

// xterm's names for modified cursor keys: kUP5 is Ctrl+Up.
constexpr NamePair EXTENDED[] = {
    {"kUP", "up"},   {"kDN", "down"}, {"kLFT", "left"}, {"kRIT", "right"}, {"kHOM", "home"},
    {"kEND", "end"}, {"kPRV", "pgup"}, {"kNXT", "pgdn"}, {"kIC", "ins"},   {"kDC", "del"},
};

// For kUP5 the code is 5, so m is 4 and the result "ctrl+"; code 8 gives m = 7 and
// "ctrl+alt+shift+". The trailing plus lets the caller append the key's name directly.
std::string modifiers_for(int xterm_code) {
    // xterm: 1 + (shift 1, alt 2, ctrl 4)
    int m = xterm_code - 1;
    std::string s;
    if (m & 4) s += "ctrl+";
    if (m & 2) s += "alt+";
    if (m & 1) s += "shift+";
    return s;
}

const pc::KeyCode ALT_KEY{0x38, false};

}  // namespace

std::string chord_name_for_key(std::string_view k) {
    for (auto& p : NAMED)
        if (k == p.keyname) return p.chord;
    if (k.starts_with("KEY_F(") && k.ends_with(")")) {
        // The substring still ends in ")", where atoi stops reading; text without a leading number
        // gives 0 and is refused by the range check.
        int n = std::atoi(std::string(k.substr(6)).c_str());
        if (n < 1 || n > 60) return "";
        // xterm numbers the shifted, control and alt function keys on.
        static const char* const group[] = {"", "shift+", "ctrl+", "ctrl+shift+", "alt+"};
        // Twelve keys to a group: n = 17 gives group 16 / 12 = 1 and key 16 % 12 + 1 = 5, so
        // "shift+f5". The limit of 60 keeps the index within the five groups, 60 itself being
        // "alt+f12".
        return std::string(group[(n - 1) / 12]) + "f" + std::to_string((n - 1) % 12 + 1);
    }
    // The name must be exactly one digit longer than the table entry. The digits start at 2
    // because 1 would mean no modifier at all.
    for (auto& p : EXTENDED) {
        size_t len = std::strlen(p.keyname);
        if (k.size() == len + 1 && k.substr(0, len) == p.keyname && k[len] >= '2' && k[len] <= '8')
            return modifiers_for(k[len] - '0') + p.chord;
    }
    return "";
}

std::string chord_name_for_control(char32_t c) {
    switch (c) {
    case 0x0D: case 0x0A: return "enter";
    case 0x09: return "tab";
    case 0x08: case 0x7F: return "backspace";
    case 0x1B: return "esc";
    case 0x00: return "ctrl+2";
    case 0x1C: return "ctrl+\\";
    case 0x1D: return "ctrl+]";
    case 0x1E: return "ctrl+6";
    case 0x1F: return "ctrl+-";
    default: break;
    }
    // 0x03 gives 'a' + 2, so "ctrl+c". The codes for Tab, Enter and Backspace were taken by the
    // switch above, so Ctrl-I, Ctrl-J, Ctrl-M and Ctrl-H arrive as those keys.
    if (c >= 0x01 && c <= 0x1A) return std::string("ctrl+") + char('a' + c - 1);
    return "";
}

std::optional<pc::Chord> map_input(const TermInput& in) {
    std::optional<pc::Chord> chord;
    if (in.is_key) {
        std::string name = chord_name_for_key(in.keyname);
        if (name.empty()) return std::nullopt;
        chord = pc::parse_chord(name);
    } else if (in.ch < 0x20 || in.ch == 0x7F) {
        std::string name = chord_name_for_control(in.ch);
        if (name.empty()) return std::nullopt;
        chord = pc::parse_chord(name);
    } else if (in.ch < 0x7F) {
        chord = pc::chord_for_char(char(in.ch));
    }
    // Characters above 0x7F match no branch above and end here, so they are ignored.
    if (!chord) return std::nullopt;
    if (in.alt) {
        bool has_alt = false;
        // A name such as "alt+left" from kLFT3 already brings Alt along; an ESC prefix on top must
        // not add it a second time.
        for (auto& m : chord->modifiers) has_alt |= m.make == ALT_KEY.make;
        if (!has_alt) chord->modifiers.insert(chord->modifiers.begin(), ALT_KEY);
    }
    return chord;
}

PrefixAction prefix_action(char32_t c) {
    switch (c) {
    case 'h': case 'H': return PrefixAction::show_host;
    case 'r': case 'R': return PrefixAction::show_remote;
    case 'b': case 'B': return PrefixAction::ctrl_break;
    case 'q': case 'Q': return PrefixAction::quit;
    case '?': return PrefixAction::help;
    // Typing the prefix key twice sends it once to the PC, as does ] after it.
    case PREFIX_KEY: case ']': return PrefixAction::send_prefix;
    default: return PrefixAction::none;
    }
}

const char* prefix_help() {
    return "Ctrl-] then:  h  show the host PC      r  show the remote PC\n"
           "              b  Ctrl-Break            q  quit pcsim\n"
           "              ]  send Ctrl-]           ?  this help\n"
           "Alt+key: press Alt (Meta) or Esc then the key.";
}

}  // namespace pcsim
