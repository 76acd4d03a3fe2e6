#include "pcsim/terminal.h"

#include <unistd.h>

#include <clocale>
#include <csignal>
#include <cerrno>
#include <optional>

#include "pcsim/keymap.h"
#include "pcsim/pacer.h"
#include "pcsim/plugs/outside_plug.h"
#include "pcsim/render.h"
#include "pcsim/term_io.h"
#include "pcsim/web/rig_web.h"
#include "platform/keyboard.h"
#include "platform/video.h"

namespace pcsim {

namespace {

volatile std::sig_atomic_t stop_requested = 0;
void on_signal(int) { stop_requested = 1; }

// How often the screen is looked at while nothing else happens.
constexpr int FRAME_MS = 20;

void write_all(const std::string& s) {
    size_t off = 0;
    while (off < s.size()) {
        ssize_t n = ::write(STDOUT_FILENO, s.data() + off, s.size() - off);
        if (n > 0) off += size_t(n);
        else if (n < 0 && errno != EINTR && errno != EAGAIN) return;
    }
}

// Draws `text` (lines split at '\n') into a framed box in the middle of `f`.
void overlay_box(Frame& f, const std::string& text) {
    std::vector<std::string> lines;
    size_t pos = 0;
    while (pos <= text.size()) {
        size_t nl = text.find('\n', pos);
        lines.push_back(text.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos));
        if (nl == std::string::npos) break;
        pos = nl + 1;
    }
    size_t w = 0;
    for (auto& l : lines) w = std::max(w, l.size());
    int width = int(w) + 4, height = int(lines.size()) + 2;
    int top = (ROWS - height) / 2, left = (COLS - width) / 2;
    const uint8_t attr = 0x1F;
    for (int r = 0; r < height; ++r) {
        for (int c = 0; c < width; ++c) {
            uint8_t ch = ' ';
            bool tb = r == 0 || r == height - 1, lr = c == 0 || c == width - 1;
            if (tb && lr) ch = r == 0 ? (c == 0 ? 0xC9 : 0xBB) : (c == 0 ? 0xC8 : 0xBC);
            else if (tb) ch = 0xCD;
            else if (lr) ch = 0xBA;
            else if (c >= 2 && size_t(c - 2) < lines[size_t(r - 1)].size()) ch = uint8_t(lines[size_t(r - 1)][size_t(c - 2)]);
            f.set(top + r, left + c, ch, attr);
        }
    }
    f.cursor_visible = false;
}

class Terminal {
public:
    Terminal(Rig& rig, const std::string& shown, double speed, web::RigWeb* web)
        : rig_(rig), shown_(shown), pacer_(speed, rig.now()), web_(web) {
        if (!rig_.find(shown_)) shown_ = rig_.pcs().front().name;
    }

    int run() {
        std::setlocale(LC_ALL, "");
        if (!::isatty(STDIN_FILENO) || !::isatty(STDOUT_FILENO))
            throw SetupError("terminal mode needs a terminal (use --script FILE for a headless run)");
        for (auto& p : rig_.pcs())
            for (auto& n : p.notices) ::fprintf(stderr, "pcsim: %s\n", n.c_str());
        std::signal(SIGTERM, on_signal);
        std::signal(SIGHUP, on_signal);
        if (!term_io::start()) throw SetupError("cannot start the terminal");
        int status = loop();
        write_all("\x1b[0m\x1b[?25h\x1b[0 q");
        term_io::finish();
        if (status == 0 && !rig_.finish_line_log()) status = 1;
        if (!rig_.line_log_error().empty()) ::fprintf(stderr, "pcsim: %s\n", rig_.line_log_error().c_str());
        return status;
    }

private:
    Pc& pc() { return *rig_.find(shown_); }

    int loop() {
        while (!quit_ && !stop_requested) {
            pacer_.limit_lag(rig_.now(), 250 * pc::MS);
            pc::Nanos target = pacer_.target();
            if (target > rig_.now()) rig_.run_until(target);
            read_input();
            // A redraw asked for in the page is the page's own business.
            if (web_) web_->apply_input();
            draw();
            if (web_) web_->publish(shown_);
            if (rig_.all_stopped()) break;
            if (!rig_.line_log_error().empty()) return 1;
            rig_.poll_outside(FRAME_MS, STDIN_FILENO, POLLIN);
            // The status row shows where each link stands; the news itself
            // has nowhere to go while the screen is ours.
            rig_.take_link_news();
        }
        return 0;
    }

    void read_input() {
        while (auto in = term_io::next_input()) {
            if (in->is_key && in->keyname == "KEY_RESIZE") {
                last_.reset();
                continue;
            }
            handle(*in);
        }
    }

    void handle(const TermInput& in) {
        if (help_) {  // any key closes the key list
            help_ = false;
            return;
        }
        if (prefix_) {
            prefix_ = false;
            switch (in.is_key ? PrefixAction::none : prefix_action(in.ch)) {
            case PrefixAction::show_host: show("host"); return;
            case PrefixAction::show_remote: show("remote"); return;
            case PrefixAction::ctrl_break: pc().machine->keyboard().press("ctrl+break"); return;
            case PrefixAction::quit: quit_ = true; return;
            case PrefixAction::help: help_ = true; return;
            case PrefixAction::send_prefix: press(TermInput{false, PREFIX_KEY, "", false}); return;
            case PrefixAction::none: term_io::beep(); return;
            }
        }
        if (!in.is_key && !in.alt && in.ch == PREFIX_KEY) {
            prefix_ = true;
            return;
        }
        press(in);
    }

    void press(const TermInput& in) {
        if (auto chord = map_input(in)) pc().machine->keyboard().press(*chord);
    }

    void show(const std::string& name) {
        if (!rig_.find(name)) {
            term_io::beep();
            return;
        }
        shown_ = name;
        last_.reset();
    }

    void draw() {
        int lines = term_io::lines(), cols = term_io::columns();
        if (lines < ROWS || cols < 80) {
            if (!too_small_) {
                write_all("\x1b[0m\x1b[2J\x1b[1;1H");
                write_all("pcsim needs a terminal of at least 80 x 25; this one is " + std::to_string(cols) + " x " +
                          std::to_string(lines) + ".");
                too_small_ = true;
            }
            last_.reset();
            return;
        }
        too_small_ = false;
        pc::Video& v = pc().machine->video();
        Frame f = frame_from_video(v);
        if (help_) {
            std::string web_line = web_ ? "\nWeb view: " + web_->view().url() : "";
            overlay_box(f, std::string(prefix_help()) + "\n\nShowing " + shown_ + "." + web_line + "\nAny key closes this.");
        }
        std::string out = render(last_, f);
        bool full = !last_;
        last_ = f;
        if (lines > ROWS && (full || status_ != status_text())) {
            status_ = status_text();
            out += "\x1b[0m\x1b[26;1H\x1b[2K" + status_.substr(0, size_t(cols - 1));
            out += render_cursor_only(f);
        }
        // The bell of the PC on show rings here; the others' are dropped.
        for (auto& p : rig_.pcs()) {
            pc::Video& pv = p.machine->video();
            if (pv.bells && &pv == &v) out += "\a";
            pv.bells = 0;
        }
        if (!out.empty()) write_all(out);
    }

    std::string status_text() {
        std::string s = "pcsim: " + shown_;
        // The outside links first, so that a narrow row keeps them.
        bool pair = rig_.pcs().size() > 1;
        for (auto& p : rig_.pcs())
            for (auto& link : p.outside)
                s += "  " + (pair ? p.name + " " : std::string()) + "COM" + std::to_string(link.com) + " " +
                     link.plug->link_status();
        if (pair) s += "  (Ctrl-] h host, r remote)";
        if (web_) s += "  web: " + std::to_string(web_->view().viewers()) + " viewing";
        s += "  Ctrl-] ? keys, Ctrl-] q quit";
        return s;
    }

    static std::string render_cursor_only(const Frame& f) {
        if (!f.cursor_visible) return "";
        return "\x1b[" + std::to_string(f.cursor_row + 1) + ";" + std::to_string(f.cursor_col + 1) + "H";
    }

    Rig& rig_;
    std::string shown_;
    Pacer pacer_;
    std::optional<Frame> last_;
    std::string status_;
    web::RigWeb* web_;
    bool prefix_ = false, help_ = false, quit_ = false, too_small_ = false;
};

}  // namespace

int run_terminal(Rig& rig, const std::string& first_shown, double speed, web::RigWeb* web) {
    Terminal t(rig, first_shown, speed, web);
    return t.run();
}

}  // namespace pcsim
