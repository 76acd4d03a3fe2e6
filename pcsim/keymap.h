// Terminal input to PC keys. The terminal delivers characters and named
// keys (as the curses library names them: "KEY_UP", "KEY_F(5)", "kLFT5");
// each becomes a chord the simulated keyboard types as make and break codes.
// Alt arrives as an ESC prefix (or Meta) and is added as a held Alt.
#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "platform/keyboard.h"

namespace pcsim {

struct TermInput {
    bool is_key = false;     // a named key (keyname) rather than a character
    char32_t ch = 0;         // the character
    std::string keyname;     // the named key
    bool alt = false;        // came after an ESC prefix
};

// The chord name for a named key, or "" when it has none.
std::string chord_name_for_key(std::string_view keyname);
// The chord name for a control character, or "" (printable ones go through
// pc::chord_for_char).
std::string chord_name_for_control(char32_t c);
std::optional<pc::Chord> map_input(const TermInput& in);

// The prefix key Ctrl-] and what the letter after it does.
constexpr char32_t PREFIX_KEY = 0x1D;
enum class PrefixAction { show_host, show_remote, ctrl_break, quit, help, send_prefix, none };
PrefixAction prefix_action(char32_t c);
// The lines the '?' help shows.
const char* prefix_help();

}  // namespace pcsim
