// What the page and the web view say to each other over the WebSocket.
//
// The page sends short text messages, one per event:
//   "c N" / "c N a"     the character with code point N (decimal), "a" when
//                       Alt was held; control characters are Ctrl chords, as
//                       a terminal sends them
//   "k NAME" / "k NAME a"  a named key in the terminal's naming ("KEY_UP",
//                       "KEY_F(5)", "kUP5"), so that both go through one key map
//   "r"                 redraw: send the whole screen again
//   "p NAME"            show the PC called NAME
// Anything else is a hostile or broken page, and the view closes on it.
//
// The view sends a JSON text message {"t":"glyphs",...} once, then
// {"t":"status",...} whenever the bar changes, and the screen as a binary
// message (see encode_screen).
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pcsim/frame.h"
#include "pcsim/keymap.h"

namespace pcsim::web {

struct PageMessage {
    enum class Kind { key, redraw, show };
    Kind kind = Kind::key;
    TermInput input;   // key
    std::string pc;    // show
};

// The longest message the page sends; the socket refuses longer ones.
constexpr size_t PAGE_MESSAGE_MAX = 64;

std::optional<PageMessage> decode_page_message(std::string_view text);
// The one text that decodes to `m` (what the page sends).
std::string encode_page_message(const PageMessage& m);

// The screen message: "S", a sequence number (u32, little endian), the wall
// clock when the simulation published it (milliseconds since 1970 as a
// little-endian double), cursor row, cursor column, flags (1 visible,
// 2 block), then per cell 4 bytes: character (index into the glyph table),
// foreground 0-15, background 0-15, flags (1 blink, 2 underline).
constexpr size_t SCREEN_HEADER = 16;
constexpr size_t SCREEN_MESSAGE_SIZE = SCREEN_HEADER + ROWS * COLS * 4;
std::string encode_screen(const Frame& f, uint32_t seq, double published_ms);

// {"t":"glyphs","map":[...]}: the code point each of the 256 characters shows.
std::string encode_glyphs();

struct StatusInfo {
    std::string title;               // "pcsim", "gvremote"
    std::string pc;                  // the PC this viewer sees
    std::vector<std::string> pcs;    // every PC it may choose
    std::string link;                // the PC's links, as the status row says them
    int viewers = 0;
};
std::string encode_status(const StatusInfo& s);

// A JSON string literal, quotes included.
std::string json_string(std::string_view s);

}  // namespace pcsim::web
