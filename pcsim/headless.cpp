#include "pcsim/headless.h"

#include <fstream>

#include "pcsim/pacer.h"
#include "pcsim/web/rig_web.h"
#include "platform/keyboard.h"
#include "platform/video.h"

namespace pcsim {

namespace {

// How far virtual time moves between looks at the screen while waiting for
// text, when nothing outside sets the pace.
constexpr pc::Nanos LOOK_EVERY = 10 * pc::MS;

class Runner {
public:
    Runner(Rig& rig, const std::string& name, std::ostream& err, double speed, web::RigWeb* web,
           const std::string& shown)
        : rig_(rig), name_(name), err_(err), paced_(rig.outside_world() || web), pacer_(speed, rig.now()), web_(web),
          shown_(shown.empty() ? rig.pcs().front().name : shown) {}

    // Advances until `until` or until `stop` holds; returns whether it held.
    template <class Stop>
    bool advance(pc::Nanos until, Stop stop) {
        for (;;) {
            if (web_) {
                web_->apply_input();
                web_->publish(shown_);
            }
            if (stop()) return true;
            if (rig_.now() >= until || faulted() || log_failed()) return false;
            if (paced_) wait_paced(until);
            else rig_.run_until(std::min(until, rig_.now() + LOOK_EVERY));
        }
    }

    // Sleeps until the next event due on a PC (or `until`), a plug's
    // descriptor or the web view's keys, whichever comes first, then brings
    // the PCs up to the wall clock, never past `until`. The screen changes
    // only while the PCs run, so a look after each wake misses nothing; what
    // a program writes between two events is seen at the second.
    void wait_paced(pc::Nanos until) {
        std::vector<pollfd> fds;
        if (web_) fds.push_back(pollfd{web_->view().wake_fd(), POLLIN, 0});
        pc::Nanos next = std::min(until, rig_.next_event());
        rig_.wait_outside(pacer_.wait_ns(next), fds, nullptr, [&] { rig_.catch_up(pacer_, 0, until); });
        for (auto& n : rig_.take_link_news()) err_ << "pcsim: " << n << "\n";
    }

    // Tested many times in a run, in advance and after each statement, so the flag keeps the
    // message to a single line while the result stays true.
    bool log_failed() {
        const std::string& e = rig_.line_log_error();
        if (e.empty()) return false;
        if (!log_reported_) {
            err_ << "pcsim: " << e << "\n";
            log_reported_ = true;
        }
        return true;
    }

    // Looks at all PCs, not just the current one: a fault in the other PC of a pair ends the run
    // too. Only the first fault found is reported, and only once.
    bool faulted() {
        for (auto& p : rig_.pcs()) {
            if (!p.machine->faults().empty()) {
                auto& f = p.machine->faults().front();
                if (!fault_reported_) {
                    err_ << "pcsim: " << name_ << ": PC " << p.name << " stopped: " << f.message << "\n";
                    fault_reported_ = true;
                }
                return true;
            }
        }
        return false;
    }

    int fail(const Statement& st, const std::string& what, const pc::Machine& m) {
        err_ << "pcsim: " << name_ << " line " << st.line << ": " << what << "\n"
             << "screen of " << m.name() << ":\n"
             << screen_text_lines(m);
        return 1;
    }

    int run(const Script& s) {
        Pc* cur = &rig_.pcs().front();
        for (const Statement& st : s.statements) {
            pc::Machine& m = *cur->machine;
            pc::Video& v = m.video();
            switch (st.op) {
            case Statement::Op::on:
                // Takes effect from the next statement, since m and v were bound before the
                // switch. main has run check_pc_names over the script before the rig exists.
                cur = rig_.find(st.text);
                break;
            case Statement::Op::type:
                m.keyboard().type_text(st.text);
                break;
            case Statement::Op::key:
                for (auto& c : st.chords) m.keyboard().press(c);
                break;
            case Statement::Op::wait:
                advance(rig_.now() + st.duration, [] { return false; });
                break;
            case Statement::Op::wait_text:
                if (!advance(rig_.now() + st.duration, [&] { return v.contains(st.text); })) {
                    // advance also gives up when the log fails; that has been reported already,
                    // and a message about missing text would hide the real cause.
                    if (log_failed()) return 1;
                    return fail(st, "\"" + st.text + "\" did not appear", m);
                }
                break;
            case Statement::Op::expect_text:
                if (!v.contains(st.text)) return fail(st, "expected \"" + st.text + "\" on the screen", m);
                break;
            case Statement::Op::expect_no_text:
                if (v.contains(st.text)) return fail(st, "did not expect \"" + st.text + "\" on the screen", m);
                break;
            case Statement::Op::expect_cursor:
                // The adapter counts rows and columns from 0 and the script from 1: row 1, column
                // 1 in a statement matches cursor_row 0, cursor_col 0.
                if (v.cursor_row() + 1 != st.row || v.cursor_col() + 1 != st.col)
                    return fail(st,
                                "expected the cursor at " + std::to_string(st.row) + " " + std::to_string(st.col) +
                                    ", it is at " + std::to_string(v.cursor_row() + 1) + " " +
                                    std::to_string(v.cursor_col() + 1),
                                m);
                break;
            case Statement::Op::screen:
            case Statement::Op::screen_raw: {
                std::ofstream f(st.text, std::ios::binary | std::ios::trunc);
                if (st.op == Statement::Op::screen) {
                    f << screen_text_lines(m);
                } else {
                    auto raw = v.raw();
                    f.write(reinterpret_cast<const char*>(raw.data()), std::streamsize(raw.size()));
                }
                if (!f) {
                    err_ << "pcsim: " << name_ << " line " << st.line << ": cannot write " << st.text << "\n";
                    return 2;
                }
                break;
            }
            }
            if (faulted() || log_failed()) return 1;
        }
        // Finishing the log can itself bring up a write error, after the last statement's check,
        // so a script whose expectations all held can still return 1.
        if (!rig_.finish_line_log() && log_failed()) return 1;
        return 0;
    }

private:
    Rig& rig_;
    std::string name_;
    std::ostream& err_;
    bool paced_;
    Pacer pacer_;
    web::RigWeb* web_;
    std::string shown_;
    bool fault_reported_ = false;
    bool log_reported_ = false;
};

}  // namespace

std::string screen_text_lines(const pc::Machine& m) {
    std::string s;
    // The cast lets callers pass a const Machine; only row_text is called on the result.
    auto& v = const_cast<pc::Machine&>(m).video();
    for (int r = 0; r < pc::Video::ROWS; ++r) s += v.row_text(r) + "\n";
    return s;
}

int run_script(Rig& rig, const Script& script, const std::string& name, std::ostream& err, double speed,
               web::RigWeb* web, const std::string& shown) {
    Runner r(rig, name, err, speed, web, shown);
    return r.run(script);
}

}  // namespace pcsim
