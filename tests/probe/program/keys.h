// The keystrokes the probe asks about, in the order they are typed, each
// followed by the marker key. The same keys by two names: pcsim's chord and
// the X key names xdotool sends.
#pragma once
#include <cstdint>

namespace probe {

struct ProbeKey {
    const char* chord;
    const char* x_keys;
};

inline constexpr ProbeKey PROBE_KEYS[] = {
    {"a", "a"},
    {"shift+a", "shift+a"},
    {"enter", "Return"},
    {"esc", "Escape"},
    {"f1", "F1"},
    {"f11", "F11"},
    {"f12", "F12"},
    {"shift+f12", "shift+F12"},
    {"alt+.", "alt+period"},
    {"ctrl+alt+.", "ctrl+alt+period"},
    {"alt+backspace", "alt+BackSpace"},
    {"alt+x", "alt+x"},
    {"ctrl+b", "ctrl+b"},
    {"up", "Up"},
    {"ctrl+up", "ctrl+Up"},
    {"home", "Home"},
    {"del", "Delete"},
    {"kp5", "KP_Begin"},
    {"kpenter", "KP_Enter"},
    {"kpslash", "KP_Divide"},
    {"shift+kp5", "shift+KP_Begin"},
    {"ctrl+kp5", "ctrl+KP_Begin"},
    {"shift+tab", "shift+Tab"},
    {"ctrl+tab", "ctrl+Tab"},
    {"alt+;", "alt+semicolon"},
    {"alt+esc", "alt+Escape"},
    {"alt+kpminus", "alt+KP_Subtract"},
    {"ctrl+kpstar", "ctrl+KP_Multiply"},
    {"ctrl+pgup", "ctrl+Prior"},
    {"alt+home", "alt+Home"},
    {"alt+kpenter", "alt+KP_Enter"},
};
// Not in the list: the chords DOSBox keeps for itself (Alt+Enter, Alt+F12,
// Ctrl+F4, F5, F9-F12 and the like), which never reach its PC.
inline constexpr int PROBE_KEY_COUNT = int(sizeof PROBE_KEYS / sizeof PROBE_KEYS[0]);

// Typed after each key: a plain letter every read function returns alike.
inline constexpr const char* MARKER_CHORD = "z";
inline constexpr const char* MARKER_X_KEY = "z";
inline constexpr uint8_t MARKER_CHAR = 'z';

// The read passes over the key list: int 16h 00h, then 11h/10h, then 01h/10h.
inline constexpr int PROBE_KEY_PASSES = 3;

// The probe shows this on the screen and creates this file on drive C:
// when it waits for the keys.
inline constexpr const char* KEYS_PROMPT = "PROBE: TYPE THE KEYS";
inline constexpr const char* KEYS_READY_FILE = "KEYS.RDY";
inline constexpr const char* REPORT_FILE = "PROBE.TXT";
inline constexpr const char* DONE_TEXT = "PROBE: DONE";

}  // namespace probe
