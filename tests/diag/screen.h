// Reading a simulated PC's text screen the way a person looks at it: by row
// and column, 1-based, raw code page 437 bytes.
#pragma once
#include <string>

#include "platform/machine.h"
#include "platform/memory.h"
#include "platform/video.h"

namespace diag_test {

// `len` characters of row `row` from column `col` (page 0 of the adapter's
// text memory, read as it stands).
inline std::string text_at(pc::Machine& m, int row, int col, int len) {
    const uint8_t* cells = m.mem().data() + pc::Memory::linear(m.video().text_segment(), 0);
    std::string s;
    for (int c = col; c < col + len && c <= 80; ++c) s += char(cells[((row - 1) * 80 + c - 1) * 2]);
    return s;
}

inline std::string row_text(pc::Machine& m, int row) { return text_at(m, row, 1, 80); }

// The row with trailing blanks removed.
inline std::string row_trimmed(pc::Machine& m, int row) {
    std::string s = row_text(m, row);
    s.erase(s.find_last_not_of(' ') + 1);
    return s;
}

inline uint8_t attr_at(pc::Machine& m, int row, int col) {
    return m.video().attr_at(row - 1, col - 1);
}

// Column (1-based) where `text` starts on `row`, 0 when it is not there.
inline int column_of(pc::Machine& m, int row, const std::string& text) {
    size_t at = row_text(m, row).find(text);
    return at == std::string::npos ? 0 : int(at) + 1;
}

// First row holding `text`, 0 when none does.
inline int row_of(pc::Machine& m, const std::string& text) {
    for (int r = 1; r <= 25; ++r)
        if (column_of(m, r, text)) return r;
    return 0;
}

// One line of a screen's layout: `text` starting at `column` of `row`; an
// empty text stands for a blank row.
struct Placed {
    int row;
    int column;
    std::string text;
};

// The lines of `layout` the screen does not show as placed, one a line;
// empty when all are.
inline std::string layout_misses(pc::Machine& m, std::initializer_list<Placed> layout) {
    std::string misses;
    for (const Placed& p : layout) {
        std::string where = "row " + std::to_string(p.row) + ": ";
        if (p.text.empty()) {
            if (!row_trimmed(m, p.row).empty()) misses += where + "not blank\n";
        } else if (int at = column_of(m, p.row, p.text); at != p.column) {
            misses += where + "\"" + p.text + "\" at column " + std::to_string(at) + ", not " +
                      std::to_string(p.column) + "\n";
        }
    }
    return misses;
}

inline std::string screen_dump(pc::Machine& m) {
    std::string s;
    for (int r = 1; r <= 25; ++r) {
        char head[8];
        snprintf(head, sizeof head, "%2d|", r);
        s += head + row_text(m, r) + "|\n";
    }
    return s;
}

}  // namespace diag_test
