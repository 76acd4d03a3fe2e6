/*
 * Runs the probe on a simulated PC and hands back its report. The command tails become further
 * PROBE runs after the main one, and a generated script types the keys once the prompt shows. The
 * report is read from the folder that served as the drive, so that folder must outlive the call.
 */
#include "tests/probe/probe_runs.h"

#include <stdlib.h>

#include <fstream>
#include <memory>
#include <stdexcept>
#include <sstream>

#include "pcsim/headless.h"
#include "pcsim/options.h"
#include "pcsim/rig.h"
#include "pcsim/script.h"
#include "platform/dos/dos.h"
#include "tests/probe/program/keys.h"
#include "tests/probe/program/probe.h"

namespace probe {

ScratchFolder::ScratchFolder() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "probe-XXXXXX").string();
    // mkdtemp replaces the X's in place, so tmpl then holds the real folder name.
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("no scratch folder: " + tmpl);
    path = tmpl;
}

ScratchFolder::~ScratchFolder() {
    // With an error code remove_all reports failure without throwing, which a destructor must not
    // do.
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
}

const std::vector<std::string> ARG_TAILS = {
    "ARGS",
    "ARGS one",
    "ARGS one  two   three",
    "ARGS lower UPPER MiXeD",
    "ARGS \"two words\" after",
    "ARGS a,b;c=d",
    "ARGS /X/Y -z",
    "ARGS file.txt B:NAME.EXT",
};

std::string pcsim_script() {
    std::string s = "wait-text \"" + std::string(KEYS_PROMPT) + "\" 60s\n";
    // Every chord is followed by the marker: 31 keys in 3 passes give 93 key lines.
    for (int pass = 0; pass < PROBE_KEY_PASSES; ++pass)
        for (const ProbeKey& k : PROBE_KEYS) s += "key " + std::string(k.chord) + " " + MARKER_CHORD + "\n";
    s += "wait-text \"" + std::string(DONE_TEXT) + "\" 60s\n";
    // The argument runs print nothing; they are done long before this.
    s += "wait 5s\n";
    return s;
}

PcsimRun run_probe_in_pcsim(const std::string& folder, const std::vector<std::string>& options) {
    std::vector<std::string> args = options;
    args.insert(args.end(), {"--drive", folder, "--exec", "PROBE"});
    for (const std::string& tail : ARG_TAILS) args.insert(args.end(), {"--exec", "PROBE " + tail});
    PcsimRun run;
    std::ostringstream err;
    try {
        pcsim::Options o = pcsim::parse_options(args);
        for (auto& po : o.pcs) po.programs = [](pc::Dos& dos) {
            dos.register_program("PROBE", [] { return std::make_unique<Probe>(); });
        };
        pcsim::Rig rig(o);
        run.status = pcsim::run_script(rig, pcsim::parse_script(pcsim_script()), "probe", err);
        // Faults only add to the error text; status stays what the script returned.
        for (auto& p : rig.pcs())
            for (auto& f : p.machine->faults()) err << p.name << ": machine fault: " << f.message << "\n";
    } catch (const std::exception& e) {
        err << e.what() << "\n";
    }
    run.errors = err.str();
    // Binary mode keeps the line ends as written; a file that cannot be opened leaves the report
    // empty.
    std::ifstream in(folder + "/" + REPORT_FILE, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    run.report = text.str();
    return run;
}

}  // namespace probe
