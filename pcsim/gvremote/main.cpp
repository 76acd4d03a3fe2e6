// gvremote: the screen of a PC running GVH in this terminal, over a serial
// device or TCP, without a second PC to show.
#include <stdlib.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <iostream>
#include <memory>

#include "gv_version.h"
#include "pcsim/gvremote/remote_options.h"
#include "pcsim/gvremote/station.h"
#include "pcsim/keymap.h"
#include "pcsim/plugs/outside_plug.h"
#include "pcsim/rig.h"
#include "platform/keyboard.h"
#include "pcsim/terminal_loop.h"
#include "pcsim/web/rig_web.h"

using namespace pcsim;

namespace {

// A folder of its own for the hidden PC's drive C:, gone again at the end.
struct PrivateDrive {
    PrivateDrive() {
        const char* tmp = std::getenv("TMPDIR");
        std::string templ = std::string(tmp && *tmp ? tmp : "/tmp") + "/gvremote-XXXXXX";
        if (!::mkdtemp(templ.data())) throw SetupError("cannot make a private folder under " + templ);
        path = templ;
    }
    ~PrivateDrive() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    std::string path;
};

class RemoteFace : public TerminalFace {
public:
    RemoteFace(Rig& rig, const RemoteOptions& ro, CaptureCopy& capture, const web::WebView* view)
        : rig_(rig), ro_(ro), capture_(capture), view_(view) {}

    std::string name() const override { return "gvremote"; }
    pc::Machine& shown() override { return *rig_.pcs().front().machine; }

    std::string status() override {
        std::string s = "gvremote  ";
        for (auto& link : rig_.pcs().front().outside) s += link.plug->link_status();
        s += "  " + ro_.line_text();
        if (capture_.active()) s += capture_.on() ? "  capture on" : "  capture off";
        s += "  Ctrl-] ? keys";
        return s;
    }

    std::string help() override {
        std::string h =
            "Every key goes to the host PC. Ctrl-] then:\n"
            "  r  redraw this terminal        q  quit gvremote\n";
        if (capture_.active()) h += "  c  capture off / on\n";
        h += "  ]  send Ctrl-] to the host     ?  this help\n"
             "\n"
             "Alt+key: Alt (Meta), or Esc then the key within half a second.\n"
             "Ctrl-R asks the host for its whole screen again; Alt-X ends.\n";
        if (view_) h += "Web view: " + view_->url() + "\n";
        h += "Any key closes this.";
        return h;
    }

    PrefixResult prefix_key(char32_t c) override {
        switch (c) {
        case 'r': case 'R': case 0x0C: return PrefixResult::redraw;
        case 'q': case 'Q': return PrefixResult::quit;
        case '?': case 'h': case 'H': return PrefixResult::help;
        case PREFIX_KEY: case ']': return PrefixResult::send_prefix;
        case 'c': case 'C':
            if (!capture_.active()) return PrefixResult::unknown;
            capture_.set_on(!capture_.on());
            return PrefixResult::done;
        default: return PrefixResult::unknown;
        }
    }

private:
    Rig& rig_;
    const RemoteOptions& ro_;
    CaptureCopy& capture_;
    const web::WebView* view_;
};

}  // namespace

int main(int argc, char** argv) {
    // A peer that goes while we write to it is news for the plug, never the
    // end of gvremote.
    std::signal(SIGPIPE, SIG_IGN);
    std::vector<std::string> args(argv + 1, argv + argc);
    try {
        RemoteOptions ro = parse_remote_options(args);
        if (ro.help) {
            std::cout << remote_usage_text();
            return 0;
        }
        if (ro.version) {
            std::cout << "gvremote " GV_VERSION "\n";
            return 0;
        }
        if (!::isatty(STDIN_FILENO) || !::isatty(STDOUT_FILENO)) throw UsageError("gvremote needs a terminal");
        PrivateDrive drive;
        CaptureCopy capture;
        if (!ro.capture.empty() && !capture.open(drive.path + "/GVR.CAP", ro.capture)) throw SetupError(capture.error());
        Rig rig(station_options(ro, drive.path));
        std::unique_ptr<web::RigWeb> web;
        if (ro.web) {
            web = web::RigWeb::start(rig, *ro.web, "gvremote", std::cerr);
            // The screen the hidden PC shows is the host's.
            web->rename(rig.pcs().front().name, "host");
        }
        RemoteFace face(rig, ro, capture, web ? &web->view() : nullptr);
        LoopExtras extras;
        Pc& station = rig.pcs().front();
        extras.after_turn = [&capture, w = web.get(), &station] {
            capture.take();
            if (w) w->publish(station.name);
        };
        if (web) {
            // The page's Redraw asks the host for its whole screen, as Ctrl-R does here.
            extras.wakes.push_back(WakeSource{web->view().wake_fd(), POLLIN, [w = web.get(), &station](short) {
                if (w->apply_input()) station.machine->keyboard().press("ctrl+r");
            }});
        }
        int status = run_terminal_loop(rig, face, 1.0, std::move(extras));
        if (web) std::cerr << "gvremote: the web view was at " << web->view().url() << "\n";
        capture.take();
        if (!capture.error().empty()) {
            std::cerr << "gvremote: " << capture.error() << "\n";
            if (status == 0) status = 1;
        }
        return status;
    } catch (const UsageError& e) {
        std::cerr << "gvremote: " << e.what() << "\n";
        return 2;
    } catch (const SetupError& e) {
        std::cerr << "gvremote: " << e.what() << "\n";
        return 2;
    }
}
