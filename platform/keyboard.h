// The keyboard and the 8042 side of the PC: scan code set 1 at port 60h with
// IRQ1, and an acknowledge through bit 7 of port 61h. The host side types text
// and named chords as make and break codes, spaced like a typist.
#pragma once
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/io_bus.h"
#include "platform/types.h"

namespace pc {

class Machine;

// One key of a chord: its make code, and whether it carries the E0 prefix.
struct KeyCode {
    uint8_t make = 0;
    bool extended = false;
};

// A parsed chord such as "ctrl+alt+del" or "shift+3": modifiers held, then the key.
struct Chord {
    std::vector<KeyCode> modifiers;
    KeyCode key;
    bool is_break_key = false;  // Ctrl-Break: Pause/Break with its E0 46 sequence
};

// Parses a key name ("enter", "f1", "a", ".") or a chord ("alt+x"). Names are
// case-insensitive. Returns nullopt for an unknown name.
std::optional<Chord> parse_chord(std::string_view text);
// The key and shift needed to type one ASCII character on a US keyboard.
std::optional<Chord> chord_for_char(char c);
// Every key name parse_chord knows besides the single characters.
std::vector<std::string_view> key_names();

class Keyboard : public IoDevice {
public:
    static constexpr Nanos CODE_SPACING = 10 * MS;
    // A code crosses the keyboard cable in 11 bits at 10 to 17 kHz: the next
    // one is never in the output buffer sooner than this after a read, so
    // two handlers in a chain that each read port 60h see the same code.
    static constexpr Nanos CODE_TRANSFER = 1 * MS;

    explicit Keyboard(Machine& m);

    // Host side. Codes queue in the keyboard while the PC does not read them.
    void type_text(std::string_view text);   // printable ASCII, '\r' '\n' = Enter, '\t', '\b'
    bool press(std::string_view chord);       // false for an unknown chord name
    void press(const Chord& c);
    void send_code(uint8_t code);             // one raw scan code
    bool idle() const { return queue_.empty() && !full_; }

    uint8_t io_read(uint16_t port) override;
    void io_write(uint16_t port, uint8_t value) override;
    uint8_t io_peek(uint16_t port) const override;

private:
    void pump();
    Machine& m_;
    std::deque<uint8_t> queue_;
    uint8_t out_buf_ = 0;
    bool full_ = false;        // a code sits in the output buffer, unread
    bool pump_scheduled_ = false;
    Nanos next_allowed_ = 0;
    uint8_t port61_ = 0;
};

}  // namespace pc
