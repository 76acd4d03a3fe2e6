#include "pcsim/term_io.h"

#include <curses.h>

#include <cstdlib>
#include <string_view>

namespace pcsim::term_io {

bool start() {
    // Only for the bytes of one key's escape sequence, which arrive
    // together; a person's Esc before a key is Esc-as-Alt, timed by the
    // terminal loop.
    ::set_escdelay(25);
    if (!::initscr()) return false;
    ::raw();
    ::noecho();
    ::nonl();
    ::keypad(stdscr, TRUE);
    ::nodelay(stdscr, TRUE);
    ::meta(stdscr, TRUE);
    ::refresh();
    return true;
}

void finish() { ::endwin(); }

static TermInput from(int rc, wint_t wc) {
    TermInput in;
    if (rc == KEY_CODE_YES) {
        in.is_key = true;
        const char* name = ::keyname(int(wc));
        in.keyname = name ? name : "";
    } else {
        in.ch = char32_t(wc);
    }
    return in;
}

// Never waits: with nodelay set, an empty queue gives ERR and so nullopt.
std::optional<TermInput> next_input() {
    wint_t wc = 0;
    int rc = ::get_wch(&wc);
    if (rc == ERR) return std::nullopt;
    TermInput in = from(rc, wc);
    if (!in.is_key && in.ch == 0x1B) {
        // ESC followed at once by more input is Alt (Meta) on that key.
        wint_t next = 0;
        // When nothing follows, `in` stays a plain ESC with alt unset.
        int rc2 = ::get_wch(&next);
        if (rc2 != ERR) {
            in = from(rc2, next);
            in.alt = true;
        }
    }
    return in;
}

int lines() { return LINES; }
int columns() { return COLS; }
void beep() { ::beep(); }

Colours colours() {
    const char* ct = std::getenv("COLORTERM");
    if (ct && (std::string_view(ct) == "truecolor" || std::string_view(ct) == "24bit")) return Colours::truecolour;
    if (::tigetnum(const_cast<char*>("colors")) >= 256) return Colours::c256;
    return Colours::c16;
}

}  // namespace pcsim::term_io
