// Two PCs with DOS, a host and a remote, joined by a null-modem cable: one
// simulation runs them both, and a line monitor records both directions.
// Shared by tests and benchmarks, like the PC itself.
#pragma once
#include <string>

#include "platform/line_monitor.h"
#include "platform/plugs/null_modem.h"
#include "platform/simulation.h"
#include "tests/support/dos_pc.h"

namespace pctest {

struct CabledPcs {
    struct Config {
        int host_com = 2, remote_com = 2;  // the ports the cable joins
        pc::Adapter remote_adapter = pc::Adapter::colour;
        // Each PC's drive C: in a scratch folder of this name and "_host" or
        // "_remote"; empty, no drive C:.
        std::string drive_c = "";
    };

    CabledPcs() : CabledPcs(Config{}) {}
    explicit CabledPcs(Config c)
        : host(pc::Machine::Config{"host"}, pc::ComPorts::standard(), drive(c, "_host")),
          remote(pc::Machine::Config{"remote", c.remote_adapter}, pc::ComPorts::standard(), drive(c, "_remote")) {
        cable.connect(*host.com, c.host_com, *remote.com, c.remote_com);
        sim.add(host.m);
        sim.add(remote.m);
        cable.add_to(sim);
        monitor.watch(host.m);
        monitor.watch(remote.m);
    }

    DosPc host, remote;
    pc::NullModemCable cable;  // unplugs itself before the PCs go
    pc::Simulation sim;
    pc::LineMonitor monitor;

private:
    static std::string drive(const Config& c, const char* side) { return c.drive_c.empty() ? "" : c.drive_c + side; }
};

}  // namespace pctest
