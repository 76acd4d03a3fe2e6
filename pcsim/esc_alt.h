// Esc as the way to type Alt on a terminal that has no Meta key: Esc, then a
// key within WINDOW, is that key with Alt held; an Esc with nothing after it
// reaches the PC once the window has passed, and Esc twice is one Esc at
// once. The window is long enough for a person (a quarter of a second is a
// brisk typist's gap between two keys) and short enough that a lone Esc does
// not feel stuck. Pure: the caller hands in the time.
#pragma once
#include <cstdint>
#include <optional>

#include "pcsim/keymap.h"

namespace pcsim {

class EscAlt {
public:
    static constexpr int64_t WINDOW_NS = 500'000'000;

    // What to pass on now for input `in` arriving at `now` (nothing while an
    // Esc is held).
    std::optional<TermInput> feed(const TermInput& in, int64_t now) {
        bool esc = !in.is_key && !in.alt && in.ch == 0x1B;
        if (held_) {
            held_ = false;
            if (esc) return in;  // Esc, Esc: the Esc itself, without waiting
            TermInput out = in;
            out.alt = true;
            return out;
        }
        if (esc) {
            held_ = true;
            deadline_ = now + WINDOW_NS;
            return std::nullopt;
        }
        return in;
    }
    // The held Esc, once its window has passed at `now`.
    std::optional<TermInput> expire(int64_t now) {
        if (!held_ || now < deadline_) return std::nullopt;
        held_ = false;
        return TermInput{false, 0x1B, "", false};
    }
    // When expire() has something to say, while an Esc is held.
    std::optional<int64_t> deadline() const {
        if (!held_) return std::nullopt;
        return deadline_;
    }

private:
    bool held_ = false;
    int64_t deadline_ = 0;
};

}  // namespace pcsim
