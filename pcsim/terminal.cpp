#include "pcsim/terminal.h"

#include "pcsim/keymap.h"
#include "pcsim/plugs/outside_plug.h"
#include "pcsim/term_io.h"
#include "pcsim/terminal_loop.h"
#include "pcsim/web/rig_web.h"
#include "platform/keyboard.h"

namespace pcsim {

namespace {

// pcsim's own side of the terminal: which PC is on show, the links of all of
// them on the status row, and the prefix keys that switch between them.
class PcsimFace : public TerminalFace {
public:
    PcsimFace(Rig& rig, const std::string& shown, web::RigWeb* web) : rig_(rig), shown_(shown), web_(web) {
        if (!rig_.find(shown_)) shown_ = rig_.pcs().front().name;
    }

    std::string name() const override { return "pcsim"; }
    const std::string& shown_name() const { return shown_; }
    pc::Machine& shown() override { return *rig_.find(shown_)->machine; }

    std::string status() override {
        std::string s = "pcsim: " + shown_;
        // The outside links first, so that a narrow row keeps them.
        bool pair = rig_.pcs().size() > 1;
        for (auto& p : rig_.pcs())
            for (auto& link : p.outside)
                s += "  " + (pair ? p.name + " " : std::string()) + "COM" + std::to_string(link.com) + " " +
                     link.plug->link_status();
        if (pair) s += "  (Ctrl-] h host, r remote)";
        s += "  Ctrl-] ? keys, Ctrl-] q quit";
        return s;
    }

    std::string help() override {
        std::string web_line = web_ ? "\nWeb view: " + web_->view().url() : "";
        return std::string(prefix_help()) + "\n\nShowing " + shown_ + "." + web_line + "\nAny key closes this.";
    }

    PrefixResult prefix_key(char32_t c) override {
        switch (prefix_action(c)) {
        case PrefixAction::show_host: return show("host");
        case PrefixAction::show_remote: return show("remote");
        case PrefixAction::ctrl_break: shown().keyboard().press("ctrl+break"); return PrefixResult::done;
        case PrefixAction::quit: return PrefixResult::quit;
        case PrefixAction::help: return PrefixResult::help;
        case PrefixAction::send_prefix: return PrefixResult::send_prefix;
        case PrefixAction::none: break;
        }
        return PrefixResult::unknown;
    }

private:
    PrefixResult show(const std::string& name) {
        if (!rig_.find(name)) return PrefixResult::unknown;
        shown_ = name;
        return PrefixResult::done;
    }

    Rig& rig_;
    std::string shown_;
    web::RigWeb* web_;
};

}  // namespace

int run_terminal(Rig& rig, const std::string& first_shown, double speed, web::RigWeb* web) {
    PcsimFace face(rig, first_shown, web);
    LoopExtras extras;
    if (web) {
        // A redraw asked for in the page is the page's own business.
        extras.wakes.push_back(WakeSource{web->view().wake_fd(), POLLIN, [web](short) { web->apply_input(); }});
        extras.after_turn = [web, &face] { web->publish(face.shown_name()); };
    }
    return run_terminal_loop(rig, face, speed, std::move(extras));
}

}  // namespace pcsim
