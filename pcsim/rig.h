// The simulated PCs of one pcsim run, built from the command line: each with
// its DOS, drive C:, COM ports and what is plugged into them, the programs
// registered by name and the DOS prompt started; in pair mode COM1 of the
// two joined by a null-modem cable. Also the line log and the descriptors of
// plugs that lead outside.
#pragma once
#include <poll.h>
#include <signal.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "pcsim/line_log.h"
#include "pcsim/options.h"
#include "platform/serial_line.h"
#include "platform/machine.h"
#include "platform/simulation.h"

namespace pc {
class Dos;
class ComPorts;
class NullModemCable;
}

namespace pcsim {

class OutsidePlug;
class Pacer;

// Setting the run up failed (a drive that cannot be made, a plug that cannot
// be opened...): one line for the user, exit status 2.
struct SetupError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A COM port of a PC with a plug that leads outside.
struct OutsideLink {
    int com = 0;                    // 1 or 2
    OutsidePlug* plug = nullptr;    // owned by the COM ports
};

struct Pc {
    std::string name;
    std::unique_ptr<pc::Machine> machine;
    pc::Dos* dos = nullptr;
    pc::ComPorts* ports = nullptr;
    std::vector<OutsideLink> outside;
    std::vector<std::string> notices;    // e.g. the path of a new pty
};

class Rig {
public:
    // Builds everything; throws SetupError and leaves nothing behind (no
    // folder it created, no file, no socket).
    explicit Rig(const Options& o);
    ~Rig();

    std::vector<Pc>& pcs() { return pcs_; }
    Pc* find(const std::string& name);
    pc::Simulation& sim() { return sim_; }
    pc::Nanos now() const { return sim_.now(); }
    bool outside_world() const;
    // True when COM1 of host and remote are joined by the null-modem cable.
    bool cabled() const { return cable_ != nullptr; }
    // Advances every PC to virtual time `t`.
    void run_until(pc::Nanos t);
    // Advances every PC to the virtual time `pacer` has for the wall clock
    // now, `ahead` further, but not past `limit`; lag beyond
    // Pacer::MAX_LAG is given up first.
    void catch_up(Pacer& pacer, pc::Nanos ahead = 0, pc::Nanos limit = pc::NEVER);
    // Waits at most `timeout_ns` of wall time (negative: as long as no plug
    // has work due) on the outside plugs' descriptors and on every
    // descriptor of `extra`, whose revents it fills, and services the plugs
    // whose descriptors are ready. With `mask` the wait runs under that
    // signal mask, so that a signal kept blocked otherwise ends the wait the
    // moment it comes instead of slipping in just before it. `woken`, when
    // given, runs after the wait and before the plugs take what came, so
    // that the caller can bring virtual time up to the wall clock first: a
    // byte read after a long sleep then arrives at its real moment, not at
    // the moment the PCs last ran to.
    // Returns false when a signal ended the wait.
    bool wait_outside(int64_t timeout_ns, std::vector<pollfd>& extra, const sigset_t* mask = nullptr,
                      const std::function<void()>& woken = {});
    // The virtual time of the next thing due on any PC (pc::NEVER: none).
    pc::Nanos next_event() const;
    // True once every PC's prompt has ended (EXIT at the top level).
    bool all_stopped() const;
    // What happened to the outside links since the last call, one line
    // each: "COM1 of pc: tcp 127.0.0.1:5000: connected".
    std::vector<std::string> take_link_news();
    // The line log could not be written: why, one line (empty while it can).
    const std::string& line_log_error() const;
    // Writes the rest of the line log; false (see line_log_error()) when it
    // cannot.
    bool finish_line_log();

private:
    struct OpenedPlug {
        int com = 0;
        std::unique_ptr<pc::Plug> plug;
        OutsidePlug* outside = nullptr;
        std::string notice;
    };
    void build_pc(const Options& o, const PcOptions& po, std::vector<OpenedPlug>& plugs);
    std::vector<Pc> pcs_;
    std::unique_ptr<pc::NullModemCable> cable_;  // destroyed before the machines
    pc::Simulation sim_;
    std::unique_ptr<LineLog> log_;
    std::vector<std::string> created_dirs_;
    std::vector<std::string> created_files_;
};

}  // namespace pcsim
