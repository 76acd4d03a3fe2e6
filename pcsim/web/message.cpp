/*
 * Translates between the program's structures and the messages exchanged with the web page. Input
 * arrives as short blank-separated text, which decode_page_message either accepts whole or refuses
 * with nullopt; encode_page_message writes the same form. Screens go out as fixed-size binary,
 * while the glyph table and the status go out as JSON told apart by their "t" field. A screen cell
 * carries only a character byte, and the glyph table gives the code point for each such byte. The
 * functions keep no state between calls.
 */
#include "pcsim/web/message.h"

#include <cstdio>
#include <cstring>

namespace pcsim::web {

namespace {

// A decimal number without sign or leading zeros, at most 7 digits.
std::optional<uint32_t> parse_code(std::string_view s) {
    // Seven digits are enough for the largest code point, 1114111, and keep the sum below at
    // 9999999 or less, so it cannot overflow. "0" passes but "07" does not, which leaves one
    // spelling for each number.
    if (s.empty() || s.size() > 7 || (s[0] == '0' && s.size() > 1)) return std::nullopt;
    uint32_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + uint32_t(c - '0');
    }
    return v;
}

// Parentheses are allowed because curses names function keys in the form "KEY_F(5)". A blank must
// stay out, as it separates words.
bool key_name_char(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '(' ||
           c == ')';
}

// Checks the form only; whether a PC of that name exists is for the caller to find out.
bool pc_name_char(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_'; }

constexpr size_t KEY_NAME_MAX = 24, PC_NAME_MAX = 16;

}  // namespace

std::optional<PageMessage> decode_page_message(std::string_view text) {
    if (text.size() > PAGE_MESSAGE_MAX) return std::nullopt;
    std::vector<std::string_view> words;
    size_t pos = 0;
    // The test is <= so that empty text, or text ending in a blank, still yields one empty word
    // and is refused: "r " comes round again with pos 2, equal to its size.
    while (pos <= text.size()) {
        size_t sp = text.find(' ', pos);
        std::string_view w = text.substr(pos, sp == std::string_view::npos ? std::string_view::npos : sp - pos);
        if (w.empty()) return std::nullopt;  // leading, trailing or doubled blanks
        words.push_back(w);
        if (sp == std::string_view::npos) break;
        pos = sp + 1;
        // Ends the split early on long input. A message of exactly four words leaves by the break
        // above and is caught by the test after the loop.
        if (words.size() > 3) return std::nullopt;
    }
    if (words.empty() || words.size() > 3) return std::nullopt;
    PageMessage m;
    std::string_view op = words[0];
    if (op == "r") {
        if (words.size() != 1) return std::nullopt;
        m.kind = PageMessage::Kind::redraw;
        return m;
    }
    if (op == "p") {
        if (words.size() != 2 || words[1].size() > PC_NAME_MAX) return std::nullopt;
        for (char c : words[1])
            if (!pc_name_char(c)) return std::nullopt;
        m.kind = PageMessage::Kind::show;
        m.pc = std::string(words[1]);
        return m;
    }
    if (op != "c" && op != "k") return std::nullopt;
    if (words.size() < 2) return std::nullopt;
    if (words.size() == 3) {
        // The third word can only be the Alt mark: "c 120 a" is Alt with the character x.
        if (words[2] != "a") return std::nullopt;
        m.input.alt = true;
    }
    if (op == "c") {
        auto code = parse_code(words[1]);
        // Surrogates, 55296 to 57343, are not characters, so they are refused along with anything
        // past the last code point.
        if (!code || *code > 0x10FFFF || (*code >= 0xD800 && *code <= 0xDFFF)) return std::nullopt;
        m.input.ch = char32_t(*code);
    } else {
        if (words[1].size() > KEY_NAME_MAX) return std::nullopt;
        for (char c : words[1])
            if (!key_name_char(c)) return std::nullopt;
        m.input.is_key = true;
        m.input.keyname = std::string(words[1]);
    }
    return m;
}

// Names are written unchecked, so the result decodes again only if they keep to the decoder's
// characters and lengths.
std::string encode_page_message(const PageMessage& m) {
    switch (m.kind) {
    case PageMessage::Kind::redraw: return "r";
    case PageMessage::Kind::show: return "p " + m.pc;
    case PageMessage::Kind::key: break;
    }
    std::string s = m.input.is_key ? "k " + m.input.keyname : "c " + std::to_string(uint32_t(m.input.ch));
    if (m.input.alt) s += " a";
    return s;
}

std::string encode_screen(const Frame& f, uint32_t seq, double published_ms) {
    std::string out(SCREEN_MESSAGE_SIZE, '\0');
    auto* p = reinterpret_cast<unsigned char*>(out.data());
    p[0] = 'S';
    // Lowest byte first: seq 0x01020304 is sent as 04 03 02 01 in bytes 1 to 4.
    for (int i = 0; i < 4; ++i) p[1 + i] = static_cast<unsigned char>(seq >> (8 * i));
    // The host is little endian, as the page's reader assumes.
    std::memcpy(p + 5, &published_ms, sizeof published_ms);
    p[13] = static_cast<unsigned char>(f.cursor_row);
    p[14] = static_cast<unsigned char>(f.cursor_col);
    // Bit 0 is visible and bit 1 is block, so a visible block cursor gives 3. This is the header's
    // last byte, at offset 15, so SCREEN_HEADER must be at least 16.
    p[15] = static_cast<unsigned char>((f.cursor_visible ? 1 : 0) | (f.cursor_block ? 2 : 0));
    // Cells follow row by row, 4 bytes each, so the cell at r, col starts at SCREEN_HEADER + 4 *
    // (r * COLS + col). SCREEN_MESSAGE_SIZE has to cover all of them.
    unsigned char* c = p + SCREEN_HEADER;
    for (int r = 0; r < ROWS; ++r) {
        for (int col = 0; col < COLS; ++col, c += 4) {
            Style s = style_for(f.attr(r, col), f.mono);
            c[0] = f.ch(r, col);
            c[1] = s.fg;
            c[2] = s.bg;
            c[3] = static_cast<unsigned char>((s.blink ? 1 : 0) | (s.underline ? 2 : 0));
        }
    }
    return out;
}

std::string encode_glyphs() {
    std::string s = "{\"t\":\"glyphs\",\"map\":[";
    // The position in the array is the character byte, so all 256 entries must be present and in
    // order.
    for (int i = 0; i < 256; ++i) {
        if (i) s += ',';
        s += std::to_string(uint32_t(glyph_for(uint8_t(i))));
    }
    return s + "]}";
}

namespace {

// The length of the well-formed UTF-8 sequence at the start of `s`, or 0.
size_t utf8_length(std::string_view s) {
    // Reads the first byte unconditionally, so s must not be empty; json_string calls it only
    // while bytes remain.
    auto b = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
    unsigned char c = b(0);
    // C0 and C1 could only begin overlong forms, and 80 to BF only continue a sequence, so none of
    // them counts as a first byte.
    size_t n = c < 0x80 ? 1 : c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
    if (n == 0 || n > s.size()) return 0;
    for (size_t i = 1; i < n; ++i)
        if ((b(i) & 0xC0) != 0x80) return 0;
    // Overlong forms, surrogates and code points past U+10FFFF.
    if (n == 3 && ((c == 0xE0 && b(1) < 0xA0) || (c == 0xED && b(1) >= 0xA0))) return 0;
    if (n == 4 && ((c == 0xF0 && b(1) < 0x90) || (c == 0xF4 && b(1) >= 0x90))) return 0;
    return n;
}

}  // namespace

std::string json_string(std::string_view s) {
    // A text message must be UTF-8 or the browser drops the connection; a
    // device name with other bytes in it shows them as '?'.
    std::string out = "\"";
    for (size_t i = 0; i < s.size();) {
        size_t n = utf8_length(s.substr(i));
        if (n == 0) {
            out += '?';
            // Moves on by one byte only, so a valid character after a bad byte is kept. A sequence
            // cut short, such as E2 82 at the end, becomes two question marks.
            ++i;
            continue;
        }
        if (n > 1) {
            out += s.substr(i, n);
            i += n;
            continue;
        }
        char ch = s[i++];
        auto c = static_cast<unsigned char>(ch);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += ch;
        } else if (c < 0x20 || c == 0x7F) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
        } else {
            out += ch;
        }
    }
    return out + "\"";
}

std::string encode_status(const StatusInfo& s) {
    std::string out = "{\"t\":\"status\",\"title\":" + json_string(s.title) + ",\"pc\":" + json_string(s.pc) + ",\"pcs\":[";
    // The comma goes before every name but the first, so an empty list gives [].
    for (size_t i = 0; i < s.pcs.size(); ++i) out += (i ? "," : "") + json_string(s.pcs[i]);
    out += "],\"link\":" + json_string(s.link) + ",\"viewers\":" + std::to_string(s.viewers) + "}";
    return out;
}

}  // namespace pcsim::web
