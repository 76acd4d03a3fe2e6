// The command line of gvremote: PLUG [SPEED [PARITY DATA STOP]] [options].
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "pcsim/options.h"
#include "pcsim/plug_config.h"
#include "pcsim/web/address.h"

namespace pcsim {

struct RemoteOptions {
    PlugConfig plug;
    int speed = 19200;
    char parity = 'N';  // N, E or O
    int data_bits = 8;
    int stop_bits = 1;
    int ticks = 2;            // timer ticks between polls
    std::string capture;      // empty: no capture file
    std::optional<web::WebAddress> web;  // --web: the host's screen in a browser too
    bool help = false;
    bool version = false;

    // The line as GVR's own command line gives it ("0 1 19200 N 8 1 2"):
    // the first value keeps the host's shape, COM1 is the plug.
    std::string gvr_tail() const;
    // "19200 8N1"
    std::string line_text() const;
};

// Throws UsageError for anything it cannot take.
RemoteOptions parse_remote_options(const std::vector<std::string>& args);
std::string remote_usage_text();
// Every option parse_remote_options takes.
const std::vector<std::string>& remote_option_names();

}  // namespace pcsim
