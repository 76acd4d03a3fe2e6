#include "pcsim/terminal_loop.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <clocale>
#include <csignal>
#include <cstdio>

#include "pcsim/esc_alt.h"
#include "pcsim/keymap.h"
#include "pcsim/pacer.h"
#include "pcsim/plugs/outside_plug.h"
#include "pcsim/render.h"
#include "pcsim/term_io.h"
#include "platform/keyboard.h"
#include "platform/machine.h"
#include "platform/video.h"

namespace pcsim {

namespace {

volatile std::sig_atomic_t stop_requested = 0;
void on_signal(int) { stop_requested = 1; }

// The PCs run this far ahead of the wall clock (in wall time), so that what
// a program does in answer to an event (the byte it sends for a key, the
// cells it paints for an update) is worked out in the same wake as the event,
// not left for the next one: the code after an event takes virtual time of
// its own, and the next event may be far off (a key's break code comes 10 ms
// after its make code).
constexpr int64_t LEAD_NS = 1'000'000;

int64_t wall_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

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
    int width = std::min(COLS, int(w) + 4), height = std::min(ROWS, int(lines.size()) + 2);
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

class Loop {
public:
    Loop(Rig& rig, TerminalFace& face, double speed, LoopExtras extras)
        : rig_(rig), face_(face), pacer_(speed, rig.now()), extras_(std::move(extras)) {}

    int run() {
        std::setlocale(LC_ALL, "");
        if (!::isatty(STDIN_FILENO) || !::isatty(STDOUT_FILENO))
            throw SetupError(face_.name() + " needs a terminal");
        for (auto& p : rig_.pcs())
            for (auto& n : p.notices) ::fprintf(stderr, "%s: %s\n", face_.name().c_str(), n.c_str());
        std::signal(SIGTERM, on_signal);
        std::signal(SIGHUP, on_signal);
        if (!term_io::start()) throw SetupError("cannot start the terminal");
        colours_ = term_io::colours();
        // The signals that end a wait stay blocked but during it: one that
        // comes while the loop is busy is taken at the next wait, at once.
        sigset_t blocked, during_wait;
        sigemptyset(&blocked);
        sigaddset(&blocked, SIGWINCH);
        sigaddset(&blocked, SIGTERM);
        sigaddset(&blocked, SIGHUP);
        ::sigprocmask(SIG_BLOCK, &blocked, &during_wait);
        sigdelset(&during_wait, SIGWINCH);
        sigdelset(&during_wait, SIGTERM);
        sigdelset(&during_wait, SIGHUP);
        int status = loop(during_wait);
        ::sigprocmask(SIG_UNBLOCK, &blocked, nullptr);
        write_all("\x1b[0m\x1b[?25h\x1b[0 q");
        term_io::finish();
        if (status == 0 && !rig_.finish_line_log()) status = 1;
        if (!rig_.line_log_error().empty())
            ::fprintf(stderr, "%s: %s\n", face_.name().c_str(), rig_.line_log_error().c_str());
        return status;
    }

private:
    pc::Nanos lead() const { return pc::Nanos(double(LEAD_NS) * pacer_.speed()); }

    int loop(const sigset_t& during_wait) {
        std::vector<pollfd> fds;
        bool input_due = true;
        while (!quit_ && !stop_requested) {
            rig_.catch_up(pacer_, lead());
            // Only when the terminal has something (or a signal may have
            // been a resize): a look costs the curses library two calls.
            if (input_due) read_input();
            if (auto out = esc_.expire(wall_ns())) handle(*out);
            // A key just typed (here or in another view) is due now: its
            // answer goes out before the loop sleeps.
            if (rig_.next_event() <= rig_.now()) rig_.run_until(rig_.now() + lead());
            draw();
            if (extras_.after_turn) extras_.after_turn();
            if (rig_.all_stopped() || face_.finished()) break;
            if (!rig_.line_log_error().empty()) return 1;
            // Sleep until the next thing that can change what is shown.
            int64_t timeout = -1;
            pc::Nanos next = rig_.next_event();
            if (next != pc::NEVER) timeout = pacer_.wait_ns(next);
            if (auto d = esc_.deadline()) {
                int64_t left = std::max<int64_t>(0, *d - wall_ns());
                if (timeout < 0 || left < timeout) timeout = left;
            }
            fds.clear();
            fds.push_back(pollfd{STDIN_FILENO, POLLIN, 0});
            for (auto& w : extras_.wakes) fds.push_back(pollfd{w.fd, w.events, 0});
            bool calm = rig_.wait_outside(timeout, fds, &during_wait, [this] { rig_.catch_up(pacer_); });
            input_due = !calm || fds[0].revents;
            // The terminal has gone (its window closed without a SIGHUP
            // reaching us): nobody to show anything to.
            if (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) quit_ = true;
            for (size_t i = 1; i < fds.size(); ++i)
                if (fds[i].revents && extras_.wakes[i - 1].on_ready) extras_.wakes[i - 1].on_ready(fds[i].revents);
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
            // After the prefix and in the key list a key is a key: no wait
            // for what may follow an Esc.
            if (prefix_ || help_) {
                handle(*in);
                continue;
            }
            if (auto out = esc_.feed(*in, wall_ns())) handle(*out);
        }
    }

    void handle(const TermInput& in) {
        if (help_) {  // any key closes the key list
            help_ = false;
            return;
        }
        if (prefix_) {
            prefix_ = false;
            PrefixResult r = in.is_key ? PrefixResult::unknown : face_.prefix_key(in.ch);
            switch (r) {
            case PrefixResult::done: return;
            case PrefixResult::redraw: last_.reset(); return;
            case PrefixResult::quit: quit_ = true; return;
            case PrefixResult::help: help_ = true; return;
            case PrefixResult::send_prefix: press(TermInput{false, PREFIX_KEY, "", false}); return;
            case PrefixResult::unknown: term_io::beep(); return;
            }
        }
        if (!in.is_key && !in.alt && in.ch == PREFIX_KEY) {
            prefix_ = true;
            return;
        }
        press(in);
    }

    void press(const TermInput& in) {
        if (auto chord = map_input(in)) face_.shown().keyboard().press(*chord);
    }

    void draw() {
        int lines = term_io::lines(), cols = term_io::columns();
        pc::Machine* shown = &face_.shown();
        if (shown != shown_) last_.reset();  // another PC: its screen from scratch
        shown_ = shown;
        if (lines < ROWS || cols < COLS) {
            if (!too_small_) {
                write_all("\x1b[0m\x1b[2J\x1b[1;1H");
                write_all(face_.name() + " needs a terminal of at least 80 x 25; this one is " + std::to_string(cols) +
                          " x " + std::to_string(lines) + ".");
                too_small_ = true;
            }
            last_.reset();
            return;
        }
        too_small_ = false;
        pc::Video& v = shown->video();
        Frame f = frame_from_video(v);
        if (help_) overlay_box(f, face_.help());
        // Most turns change nothing on the screen (a tick, a byte on its way).
        std::string out = last_ && *last_ == f ? std::string() : render(last_, f, colours_);
        bool full = !last_;
        last_ = f;
        if (lines > ROWS) {
            std::string status = face_.status();
            if (full || status != status_) {
                status_ = status;
                out += "\x1b[0m\x1b[26;1H\x1b[2K" + status_.substr(0, size_t(cols - 1));
                if (f.cursor_visible)
                    out += "\x1b[" + std::to_string(f.cursor_row + 1) + ";" + std::to_string(f.cursor_col + 1) + "H";
            }
        }
        // The bell of the PC on show rings here; the others' are dropped.
        for (auto& p : rig_.pcs()) {
            pc::Video& pv = p.machine->video();
            if (pv.bells && &pv == &v) out += "\a";
            pv.bells = 0;
        }
        if (!out.empty()) write_all(out);
    }

    Rig& rig_;
    TerminalFace& face_;
    Pacer pacer_;
    LoopExtras extras_;
    EscAlt esc_;
    Colours colours_ = Colours::c16;
    pc::Machine* shown_ = nullptr;
    std::optional<Frame> last_;
    std::string status_;
    bool prefix_ = false, help_ = false, quit_ = false, too_small_ = false;
};

}  // namespace

int run_terminal_loop(Rig& rig, TerminalFace& face, double speed, LoopExtras extras) {
    Loop l(rig, face, speed, std::move(extras));
    return l.run();
}

}  // namespace pcsim
