// The few curses services terminal mode uses: raw keyboard input decoded by
// the terminal's own key descriptions, the terminal's size, and putting the
// terminal back as it was. Drawing is the renderer's; curses only clears the
// screen once at the start. Kept apart because curses defines macros with
// common names.
#pragma once
#include <optional>

#include "pcsim/keymap.h"
#include "pcsim/render.h"

namespace pcsim::term_io {

bool start();   // false when the terminal cannot be set up
void finish();  // the terminal as it was
// The next input, if any is waiting. A resize is reported as keyname "KEY_RESIZE".
std::optional<TermInput> next_input();
int lines();
int columns();
void beep();
// What the terminal says of its colours: true colour when COLORTERM says so,
// else 256 when its description has that many, else the sixteen named ones.
Colours colours();

}  // namespace pcsim::term_io
