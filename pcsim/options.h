// The command line of pcsim.
#pragma once
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "pcsim/plug_config.h"
#include "pcsim/web/address.h"

namespace pc { class Dos; }

namespace pcsim {

// A usage error: pcsim prints it as one line and exits with status 2.
struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

constexpr int COM_PORTS = 2;

// What the command line says about one PC.
struct PcOptions {
    std::string name;                              // "pc", "host" or "remote"
    std::optional<PlugConfig> com[COM_PORTS];        // unset: the mode's default
    std::vector<std::string> exec;                 // lines typed after AUTOEXEC.BAT
    std::string drive;                             // empty: the default folder
    // What the PC runs from the start, and its command tail: the DOS prompt
    // unless a front end of its own says otherwise.
    std::string start_program = "COMMAND";
    std::string start_tail;
    // Registers further programs after the package's (a name already known
    // takes the new one).
    std::function<void(pc::Dos&)> programs;
};

struct Options {
    bool pair = false;
    bool mono = false;
    bool help = false;
    bool version = false;
    bool list_programs = false;  // --programs
    double speed = 1.0;
    std::string script;     // empty: terminal mode
    std::string line_log;   // empty: no log
    std::string show;       // pair mode: the PC shown first ("remote" by default)
    std::vector<PcOptions> pcs;  // one ("pc") or two ("host", "remote")
    std::optional<web::WebAddress> web;  // --web: the screens in a browser too

    PcOptions* find(const std::string& name);
};

// The range --speed takes.
constexpr double MIN_SPEED = 0.01, MAX_SPEED = 1000;

// Throws UsageError for anything it cannot take.
Options parse_options(const std::vector<std::string>& args);
// Every option parse_options takes, as written on the command line.
const std::vector<std::string>& option_names();

// The value of --web, for pcsim and gvremote alike; throws UsageError.
web::WebAddress parse_web_option(const std::string& value);

std::string usage_text();
// Where a PC's drive C: lives when --drive is not given: under the user's
// data directory, never the current directory.
std::string default_drive(const std::string& pc_name);

}  // namespace pcsim
