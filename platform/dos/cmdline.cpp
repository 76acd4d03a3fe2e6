/*
 * Parses DOS command text into FCB names and C argument strings. The FCB parser moves one index
 * left to right over blanks, drive, name and extension, and reports which were given, so int 21h
 * function 29h can keep the caller's old fields. The splitter leaves the quoting rules to
 * command_tail_split.
 */
#include "platform/dos/cmdline.h"

#include "kit/command_tail.h"

namespace pc::dos {

namespace {

bool fcb_separator(char c) { return c == ':' || c == '.' || c == ';' || c == ',' || c == '=' || c == '+'; }

bool fcb_terminator(char c) {
    // The cast keeps characters from 80h up from counting as control characters where char is
    // signed.
    if (uint8_t(c) <= ' ') return true;
    for (char t : std::string_view(".\"/\\[]:|<>+=;,"))
        if (c == t) return true;
    return false;
}

char fcb_upper(char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; }

}  // namespace

FcbParse fcb_parse_name(std::string_view text, bool skip_separators, FcbName& fcb) {
    FcbParse got;
    fcb.fill(' ');
    fcb[0] = 0;
    size_t i = 0, n = text.size();
    while (i < n && (text[i] == ' ' || text[i] == '\t' || (skip_separators && fcb_separator(text[i])))) ++i;
    if (i + 1 < n && text[i + 1] == ':' && fcb_upper(text[i]) >= 'A' && fcb_upper(text[i]) <= 'Z') {
        fcb[0] = uint8_t(fcb_upper(text[i]) - 'A' + 1);
        got.drive = true;
        i += 2;
    }
    // Reads on from the shared index i up to a terminator, not just to width: ABCDEFGHIJ.TXT gives
    // ABCDEFGH and TXT.
    auto field = [&](size_t at, size_t width) {
        size_t k = 0;
        bool any = false;
        for (; i < n && !fcb_terminator(text[i]); ++i) {
            any = true;
            if (k >= width) continue;  // the rest of a long name is passed over
            if (text[i] == '*') {
                while (k < width) fcb[at + k++] = '?';
            } else {
                fcb[at + k++] = uint8_t(fcb_upper(text[i]));
            }
        }
        return any;
    };
    got.name = field(1, 8);
    if (i < n && text[i] == '.') {
        ++i;
        got.extension = field(9, 3);
    }
    got.used = i;
    return got;
}

std::vector<std::string> split_command_tail(std::string_view tail) {
    // Room for every argument of any tail: each takes at least one of its
    // characters and adds one terminating zero.
    std::vector<char> text(tail.size() * 2 + 1);
    std::vector<char*> argv(tail.size() + 1);
    int n = command_tail_split(tail.data(), int(tail.size()), text.data(), int(text.size()), argv.data(),
                               int(argv.size()));
    // Copies the first n arguments, since the local buffers end with this call.
    return std::vector<std::string>(argv.begin(), argv.begin() + n);
}

}  // namespace pc::dos
