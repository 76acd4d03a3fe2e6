/*
 * Turns key names, chords and single characters into keyboard scan codes and hands them to the
 * guest one byte at a time. Parsing yields a Chord, and press() expands it into make and release
 * bytes at the back of a queue. pump() schedules an event that moves the front byte into the
 * output buffer and raises IRQ 1; the guest's read of port 0x60 empties that buffer and calls
 * pump() for the next byte. So one byte at most waits for the guest, however much is queued behind
 * it.
 */
#include "platform/keyboard.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "platform/machine.h"

namespace pc {

namespace {

// An extended key shares its make code with another key and is told apart by an 0xE0 byte sent
// ahead: "enter" is 1C, "kpenter" is E0 1C.
struct NamedKey {
    const char* name;
    uint8_t make;
    bool extended;
};

// Keys by name (lower case). Single characters are looked up separately.
const NamedKey NAMED_KEYS[] = {
    {"esc", 0x01, false},       {"escape", 0x01, false},    {"backspace", 0x0E, false},
    {"bksp", 0x0E, false},      {"tab", 0x0F, false},       {"enter", 0x1C, false},
    {"return", 0x1C, false},    {"space", 0x39, false},     {"ctrl", 0x1D, false},
    {"lctrl", 0x1D, false},     {"rctrl", 0x1D, true},      {"shift", 0x2A, false},
    {"lshift", 0x2A, false},    {"rshift", 0x36, false},    {"alt", 0x38, false},
    {"lalt", 0x38, false},      {"ralt", 0x38, true},       {"capslock", 0x3A, false},
    {"numlock", 0x45, false},   {"scrolllock", 0x46, false}, {"f1", 0x3B, false},
    {"f2", 0x3C, false},        {"f3", 0x3D, false},        {"f4", 0x3E, false},
    {"f5", 0x3F, false},        {"f6", 0x40, false},        {"f7", 0x41, false},
    {"f8", 0x42, false},        {"f9", 0x43, false},        {"f10", 0x44, false},
    {"f11", 0x57, false},       {"f12", 0x58, false},       {"home", 0x47, true},
    {"up", 0x48, true},         {"pgup", 0x49, true},       {"pageup", 0x49, true},
    {"left", 0x4B, true},       {"right", 0x4D, true},      {"end", 0x4F, true},
    {"down", 0x50, true},       {"pgdn", 0x51, true},       {"pagedown", 0x51, true},
    {"ins", 0x52, true},        {"insert", 0x52, true},     {"del", 0x53, true},
    {"delete", 0x53, true},     {"kpenter", 0x1C, true},    {"kp5", 0x4C, false},
    {"kpplus", 0x4E, false},    {"kpminus", 0x4A, false},   {"kpstar", 0x37, false},
    {"kpslash", 0x35, true},    {"break", 0x46, true},      {"pause", 0x45, true},
};

// US layout: the make code of each printable character's key, and whether
// Shift is needed for it.
struct CharKey {
    uint8_t make;
    bool shift;
};

// Returns false and leaves `out` untouched when no key gives the character.
bool char_key(char c, CharKey& out) {
    static const char* const row_plain = "1234567890-=";
    static const char* const row_shift = "!@#$%^&*()_+";
    if (c >= 'a' && c <= 'z') {
        static const uint8_t letters[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17,
                                            0x24, 0x25, 0x26, 0x32, 0x31, 0x18, 0x19, 0x10, 0x13,
                                            0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};
        out = {letters[c - 'a'], false};
        return true;
    }
    if (c >= 'A' && c <= 'Z') {
        char_key(char(c - 'A' + 'a'), out);
        out.shift = true;
        return true;
    }
    // The digit row's make codes run on from 0x02, so the position in the string gives the code:
    // '=' is at 11, hence 0x0D. strchr also finds the terminating zero, so a zero character has to
    // be ruled out by the test on `c`.
    if (const char* p = std::strchr(row_plain, c); p && c) {
        out = {uint8_t(0x02 + (p - row_plain)), false};
        return true;
    }
    if (const char* p = std::strchr(row_shift, c); p && c) {
        out = {uint8_t(0x02 + (p - row_shift)), true};
        return true;
    }
    struct P {
        char plain, shifted;
        uint8_t make;
    };
    static const P punct[] = {{'[', '{', 0x1A}, {']', '}', 0x1B}, {';', ':', 0x27}, {'\'', '"', 0x28},
                              {'`', '~', 0x29}, {'\\', '|', 0x2B}, {',', '<', 0x33}, {'.', '>', 0x34},
                              {'/', '?', 0x35}, {' ', ' ', 0x39}};
    // The plain character is tested first, so a space, listed as both, comes out without Shift.
    for (const P& e : punct) {
        if (c == e.plain) { out = {e.make, false}; return true; }
        if (c == e.shifted) { out = {e.make, true}; return true; }
    }
    switch (c) {
    case '\r': case '\n': out = {0x1C, false}; return true;
    case '\t': out = {0x0F, false}; return true;
    case '\b': out = {0x0E, false}; return true;
    case 27: out = {0x01, false}; return true;
    default: return false;
    }
}

// A single character gives only its key, and the Shift it may need is dropped. parse_chord
// therefore handles single characters itself and comes here for longer names.
std::optional<KeyCode> key_by_name(std::string_view name) {
    std::string lower(name);
    if (lower.size() == 1) {
        CharKey ck;
        if (!char_key(lower[0], ck)) return std::nullopt;
        return KeyCode{ck.make, false};
    }
    // The lambda takes unsigned char because tolower is undefined for negative values other than
    // EOF.
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    for (const NamedKey& k : NAMED_KEYS)
        if (lower == k.name) return KeyCode{k.make, k.extended};
    return std::nullopt;
}

}  // namespace

std::optional<Chord> parse_chord(std::string_view text) {
    if (text.empty()) return std::nullopt;
    Chord chord;
    std::vector<std::string_view> parts;
    size_t start = 0;
    // A '+' right after another '+' (or at the start) is the key itself: "ctrl++".
    for (size_t i = 0; i < text.size(); ++i) {
        // In "ctrl++" the first '+' ends "ctrl" and sets start to 5; the second sits at 5, is not
        // past start, and so stays as the last part.
        if (text[i] == '+' && i > start) {
            parts.push_back(text.substr(start, i - start));
            start = i + 1;
        }
    }
    // Nothing is left for the key itself, as in "ctrl+".
    if (start >= text.size()) return std::nullopt;
    parts.push_back(text.substr(start));
    bool ctrl = false;
    // Every part but the last has to be a modifier; an unknown one rejects the whole chord.
    for (size_t i = 0; i + 1 < parts.size(); ++i) {
        std::string m(parts[i]);
        std::transform(m.begin(), m.end(), m.begin(), [](unsigned char c) { return std::tolower(c); });
        if (m == "ctrl" || m == "control" || m == "lctrl") { chord.modifiers.push_back({0x1D, false}); ctrl = true; }
        else if (m == "rctrl") { chord.modifiers.push_back({0x1D, true}); ctrl = true; }
        else if (m == "alt" || m == "lalt") chord.modifiers.push_back({0x38, false});
        else if (m == "ralt") chord.modifiers.push_back({0x38, true});
        else if (m == "shift" || m == "lshift") chord.modifiers.push_back({0x2A, false});
        else if (m == "rshift") chord.modifiers.push_back({0x36, false});
        else return std::nullopt;
    }
    std::string_view last = parts.back();
    if (last.size() == 1) {
        CharKey ck;
        if (!char_key(last[0], ck)) return std::nullopt;
        chord.key = {ck.make, false};
        // "shift+3" is given explicitly; a bare "#" brings its own Shift.
        if (ck.shift && chord.modifiers.empty()) chord.modifiers.push_back({0x2A, false});
    } else {
        auto k = key_by_name(last);
        if (!k) return std::nullopt;
        chord.key = *k;
        std::string lower(last);
        std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
        if (lower == "break") {
            // press() sends a fixed sequence for this flag and does not look at chord.key. Ctrl,
            // if not given, goes in front of the other modifiers, so it is pressed first and
            // released last.
            chord.is_break_key = true;
            if (!ctrl) chord.modifiers.insert(chord.modifiers.begin(), KeyCode{0x1D, false});
        }
    }
    return chord;
}

std::vector<std::string_view> key_names() {
    std::vector<std::string_view> names;
    for (const NamedKey& k : NAMED_KEYS) names.push_back(k.name);
    return names;
}

std::optional<Chord> chord_for_char(char c) {
    CharKey ck;
    if (!char_key(c, ck)) return std::nullopt;
    Chord chord;
    if (ck.shift) chord.modifiers.push_back({0x2A, false});
    chord.key = {ck.make, false};
    return chord;
}

Keyboard::Keyboard(Machine& m) : m_(m) {}

// Queues a raw byte as it is, with no prefix or release code added.
void Keyboard::send_code(uint8_t code) {
    queue_.push_back(code);
    pump();
}

void Keyboard::press(const Chord& c) {
    // A release is the make code with bit 7 set, and the prefix is repeated for it: "up" gives E0
    // 48, then E0 C8.
    auto emit = [this](KeyCode k, bool release) {
        if (k.extended) queue_.push_back(0xE0);
        queue_.push_back(uint8_t(k.make | (release ? 0x80 : 0)));
    };
    for (const KeyCode& k : c.modifiers) emit(k, false);
    if (c.is_break_key) {
        // Ctrl+Pause sends E0 46 E0 C6 (no key repeat, no separate release).
        queue_.insert(queue_.end(), {0xE0, 0x46, 0xE0, 0xC6});
    } else {
        emit(c.key, false);
        emit(c.key, true);
    }
    // Modifiers are released in reverse, so they enclose the key: "ctrl+alt+del" queues 1D 38 E0
    // 53 E0 D3 B8 9D.
    for (auto it = c.modifiers.rbegin(); it != c.modifiers.rend(); ++it) emit(*it, true);
    pump();
}

bool Keyboard::press(std::string_view chord) {
    auto c = parse_chord(chord);
    if (!c) return false;
    press(*c);
    return true;
}

// Each character is pressed and released in full before the next, Shift included: "Hi" queues 2A
// 23 A3 AA 17 97. Characters without a key are skipped.
void Keyboard::type_text(std::string_view text) {
    for (char ch : text)
        if (auto c = chord_for_char(ch)) press(*c);
}

void Keyboard::pump() {
    // Safe to call after any change: it does nothing while a byte is unread, the queue is empty or
    // a delivery is already scheduled, so two deliveries are never pending together.
    if (full_ || queue_.empty() || pump_scheduled_) return;
    Nanos when = std::max(m_.now(), next_allowed_);
    pump_scheduled_ = true;
    m_.events().schedule(when, [this] {
        // Cleared before the early return, or no later pump() could schedule again.
        pump_scheduled_ = false;
        if (full_ || queue_.empty()) return;
        out_buf_ = queue_.front();
        queue_.pop_front();
        // The byte and the flag are in place before the interrupt is raised, so a handler finds
        // them ready.
        full_ = true;
        next_allowed_ = m_.now() + CODE_SPACING;
        m_.raise_irq(1);
    });
}

uint8_t Keyboard::io_read(uint16_t port) {
    if (port == 0x60) {
        uint8_t v = out_buf_;
        // Only the first read of a byte moves the queue on; further reads return the same value
        // until the next delivery.
        if (full_) {
            full_ = false;  // the 8042 output buffer empties on read
            // A late read pushes the next byte back to at least CODE_TRANSFER after it, while an
            // early one still waits out the CODE_SPACING set at delivery.
            next_allowed_ = std::max(next_allowed_, m_.now() + CODE_TRANSFER);
            pump();
        }
        return v;
    }
    return io_peek(port);
}

uint8_t Keyboard::io_peek(uint16_t port) const {
    switch (port) {
    case 0x60: return out_buf_;
    case 0x61: return port61_;
    // Bit 0 tells a polling guest that a byte is waiting: 0x1D when full, 0x1C when empty.
    case 0x64: return uint8_t(0x1C | (full_ ? 0x01 : 0));
    default: return 0xFF;
    }
}

// The value is kept for reading back. It does not advance the queue; the read of port 0x60 does.
void Keyboard::io_write(uint16_t port, uint8_t value) {
    if (port == 0x61) port61_ = value;  // bit 7 pulsed high = acknowledge (XT style)
}

}  // namespace pc
