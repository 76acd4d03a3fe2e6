// pcsim: simulated PCs in this terminal, or headless under a script.
#include <unistd.h>

#include <csignal>
#include <memory>

#include <fstream>
#include <iostream>
#include <sstream>

#include "gv_version.h"
#include "pcsim/headless.h"
#include "pcsim/options.h"
#include "pcsim/programs.h"
#include "pcsim/rig.h"
#include "pcsim/terminal.h"
#include "pcsim/web/rig_web.h"

using namespace pcsim;

int main(int argc, char** argv) {
    // A peer that goes while pcsim writes to it is news for its plug, never
    // the end of pcsim.
    std::signal(SIGPIPE, SIG_IGN);
    std::vector<std::string> args(argv + 1, argv + argc);
    try {
        Options o = parse_options(args);
        if (o.help) {
            std::cout << usage_text();
            return 0;
        }
        if (o.list_programs) {
            for (auto& n : package_programs()) std::cout << n << "\n";
            return 0;
        }
        if (o.version) {
            std::cout << "pcsim " GV_VERSION "\n";
            return 0;
        }
        // Read and check the script before anything is created.
        Script script;
        if (!o.script.empty()) {
            std::ifstream f(o.script, std::ios::binary);
            if (!f) throw UsageError("cannot read script " + o.script);
            std::stringstream ss;
            ss << f.rdbuf();
            try {
                script = parse_script(ss.str());
                std::vector<std::string> names;
                for (auto& p : o.pcs) names.push_back(p.name);
                check_pc_names(script, names);
            } catch (const ScriptError& e) {
                throw UsageError("script " + o.script + " " + e.what());
            }
        }
        if (o.script.empty() && (!::isatty(STDIN_FILENO) || !::isatty(STDOUT_FILENO)))
            throw UsageError("terminal mode needs a terminal (use --script FILE for a headless run)");
        Rig rig(o);
        std::unique_ptr<web::RigWeb> web;
        if (o.web) web = web::RigWeb::start(rig, *o.web, "pcsim", std::cerr);
        if (!o.script.empty()) {
            for (auto& p : rig.pcs())
                for (auto& n : p.notices) std::cerr << "pcsim: " << n << "\n";
            return run_script(rig, script, "script " + o.script, std::cerr, o.speed, web.get(), o.show);
        }
        int status = run_terminal(rig, o.show, o.speed, web.get());
        // The terminal has been ours until now; the address is worth seeing again.
        if (web) std::cerr << "pcsim: the web view was at " << web->view().url() << "\n";
        return status;
    } catch (const UsageError& e) {
        std::cerr << "pcsim: " << e.what() << "\n";
        return 2;
    } catch (const SetupError& e) {
        std::cerr << "pcsim: " << e.what() << "\n";
        return 2;
    }
}
