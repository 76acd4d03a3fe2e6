// gvremote: the screen of a PC running GVH in this terminal, over a serial
// device or TCP, without a second PC to show.
#include <stdlib.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <iostream>

#include "gv_version.h"
#include "pcsim/gvremote/remote_options.h"
#include "pcsim/gvremote/station.h"
#include "pcsim/keymap.h"
#include "pcsim/plugs/outside_plug.h"
#include "pcsim/rig.h"
#include "pcsim/terminal_loop.h"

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
    RemoteFace(Rig& rig, const RemoteOptions& ro, CaptureCopy& capture) : rig_(rig), ro_(ro), capture_(capture) {}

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
             "Ctrl-R asks the host for its whole screen again; Alt-X ends.\n"
             "Any key closes this.";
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
        RemoteFace face(rig, ro, capture);
        LoopExtras extras;
        extras.after_turn = [&capture] { capture.take(); };
        int status = run_terminal_loop(rig, face, 1.0, std::move(extras));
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
