#include "title/title_rows.h"

#include <cstdint>

namespace gvtitle {

// Reached only while the picture is being encoded at compile time: a
// character outside the set, or a row of the wrong length, stops the build.
void picture_character_not_in_code_page();
void picture_row_not_79_characters();

namespace {

// The picture as it stands on the screen, row 1 to row 16. The outer frame
// and the centre panel are double lines; on each side a computer (its
// monitor's frame runs over to the panel, carrying the traffic both ways)
// with its modem below, the right side the mirror image of the left.
constexpr const char8_t* PICTURE[TITLE_ROW_COUNT] = {
    u8"╔══════════════════╦══════════════════════════════════════╦═══════════════════╗",
    u8"║ ┌─────────┬──────║                                      ║──────┬─────────┐  ║",
    u8"║ │ ■■■ ■■■ │      ║       █████████╗   ██╗      ██╗      ║      │ ■■■ ■■■ │  ║",
    u8"║ │ ■■ ■■■■ │◄◄◄◄◄◄║      ██╔═══════╝   ╚██╗    ██╔╝      ║►►►►►►│ ■■■■ ■■ │  ║",
    u8"║ │ ■■■■ ■■ │►►►►►►║      ██║   ████╗    ╚██╗  ██╔╝       ║◄◄◄◄◄◄│ ■■ ■■■■ │  ║",
    u8"║ │ ■ ■■■ █ │      ║      ╚████████╔╝     ╚█████╔╝        ║      │ █ ■■■ ■ │  ║",
    u8"║ │         │      ║       ╚═══════╝       ╚════╝         ║      │         │  ║",
    u8"║ ├─────────┼──────╠══════════════════════════════════════╣──────┼─────────┤  ║",
    u8"║ │ ══ ══ ■ │      ║                                      ║      │ ■ ══ ══ │  ║",
    u8"║ └────┬────┘      ║       REMOTE ACCESS SOFTWARE         ║      └────┬────┘  ║",
    u8"║      ▲           ║            version 2.1               ║           ▲       ║",
    u8"║      ▼           ║       Copyright (C) 1990 by          ║           ▼       ║",
    u8"║  ┌───┴───┐       ║       KORVESTAN TECHNOLOGIES         ║       ┌───┴───┐   ║",
    u8"║  │• • • •│       ║                                      ║       │• • • •│   ║",
    u8"║  └───────┘       ╚══════════════════════════════════════╝       └───────┘   ║",
    u8"╚═════════════════════════════════════════════════════════════════════════════╝",
};

// The characters the picture may use besides printable ASCII, with their
// code page 437 values.
struct Glyph {
    char32_t unicode;
    uint8_t cp437;
};
constexpr Glyph GLYPHS[] = {
    {U'\u2022', 0x07},  // bullet
    {U'\u25BA', 0x10}, {U'\u25C4', 0x11},  // arrows right, left
    {U'\u25B2', 0x1E}, {U'\u25BC', 0x1F},  // triangles up, down
    {U'\u2588', 0xDB}, {U'\u25A0', 0xFE},  // full block, small square
    {U'\u2502', 0xB3}, {U'\u2524', 0xB4}, {U'\u2561', 0xB5}, {U'\u2562', 0xB6},
    {U'\u2556', 0xB7}, {U'\u2555', 0xB8}, {U'\u2563', 0xB9}, {U'\u2551', 0xBA},
    {U'\u2557', 0xBB}, {U'\u255D', 0xBC}, {U'\u255C', 0xBD}, {U'\u255B', 0xBE},
    {U'\u2510', 0xBF}, {U'\u2514', 0xC0}, {U'\u2534', 0xC1}, {U'\u252C', 0xC2},
    {U'\u251C', 0xC3}, {U'\u2500', 0xC4}, {U'\u253C', 0xC5}, {U'\u255E', 0xC6},
    {U'\u255F', 0xC7}, {U'\u255A', 0xC8}, {U'\u2554', 0xC9}, {U'\u2569', 0xCA},
    {U'\u2566', 0xCB}, {U'\u2560', 0xCC}, {U'\u2550', 0xCD}, {U'\u256C', 0xCE},
    {U'\u2567', 0xCF}, {U'\u2568', 0xD0}, {U'\u2564', 0xD1}, {U'\u2565', 0xD2},
    {U'\u2559', 0xD3}, {U'\u2558', 0xD4}, {U'\u2552', 0xD5}, {U'\u2553', 0xD6},
    {U'\u256B', 0xD7}, {U'\u256A', 0xD8}, {U'\u2518', 0xD9}, {U'\u250C', 0xDA},
};

consteval uint8_t to_cp437(char32_t u) {
    if (u >= 0x20 && u < 0x7F) return uint8_t(u);
    for (const Glyph& g : GLYPHS)
        if (g.unicode == u) return g.cp437;
    picture_character_not_in_code_page();
    return 0;
}

consteval std::array<char, TITLE_ROW_COUNT * TITLE_ROW_STRIDE> encode() {
    std::array<char, TITLE_ROW_COUNT * TITLE_ROW_STRIDE> out{};
    for (int row = 0; row < TITLE_ROW_COUNT; ++row) {
        const char8_t* p = PICTURE[row];
        int col = 0;
        while (*p) {
            char32_t u = *p++;
            if (u >= 0xE0) {
                u = (u & 0x0F) << 12;
                u |= char32_t(*p++ & 0x3F) << 6;
                u |= char32_t(*p++ & 0x3F);
            } else if (u >= 0xC0) {
                u = (u & 0x1F) << 6;
                u |= char32_t(*p++ & 0x3F);
            }
            if (col >= TITLE_ROW_LENGTH) picture_row_not_79_characters();
            out[row * TITLE_ROW_STRIDE + col++] = char(to_cp437(u));
        }
        if (col != TITLE_ROW_LENGTH) picture_row_not_79_characters();
    }
    return out;
}

}  // namespace

constinit const std::array<char, TITLE_ROW_COUNT * TITLE_ROW_STRIDE> title_rows = encode();

}  // namespace gvtitle
