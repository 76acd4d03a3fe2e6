#include "pcsim/rig.h"

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <system_error>

#include "pcsim/pacer.h"
#include "pcsim/plugs/tcp_plug.h"
#include "pcsim/plugs/tty_plug.h"
#include "pcsim/programs.h"
#include "platform/com_ports.h"
#include "platform/dos/dos.h"
#include "platform/plugs/hayes_modem.h"
#include "platform/plugs/loopback_plug.h"
#include "platform/plugs/none.h"
#include "platform/plugs/null_modem.h"

namespace pcsim {

namespace fs = std::filesystem;

namespace {

// Returns the plug as owner and, for kinds that lead outside, also sets a plain pointer to the
// same object, which stays valid when ownership moves on. PlugError becomes SetupError here, so
// callers deal with one type; the SetupError for a bad modem text passes through the catch
// unchanged.
std::unique_ptr<pc::Plug> open_plug(const PlugConfig& s, OutsidePlug*& outside, std::string& notice) {
    outside = nullptr;
    try {
        switch (s.kind) {
        case PlugConfig::Kind::none: return std::make_unique<pc::NonePlug>();
        case PlugConfig::Kind::loopback: return std::make_unique<pc::LoopbackPlug>();
        case PlugConfig::Kind::modem: {
            pc::ModemConfig cfg;
            std::string why;
            if (!pc::modem_plug_parse(s.modem_text, cfg, why)) throw SetupError("bad modem plug: " + why);
            return std::make_unique<pc::HayesModem>(cfg);
        }
        case PlugConfig::Kind::tcp: {
            auto p = std::make_unique<TcpConnectPlug>(s.host, s.port);
            outside = p.get();
            return p;
        }
        case PlugConfig::Kind::listen: {
            auto p = std::make_unique<TcpListenPlug>(s.host, s.port);
            notice = "listens on " + s.host + ":" + std::to_string(p->bound_port());
            outside = p.get();
            return p;
        }
        case PlugConfig::Kind::tty: {
            auto p = std::make_unique<TtyPlug>(s.path);
            outside = p.get();
            return p;
        }
        case PlugConfig::Kind::pty: {
            auto p = std::make_unique<PtyPlug>();
            notice = "is the pty " + p->slave_path();
            outside = p.get();
            return p;
        }
        }
    } catch (const PlugError& e) {
        throw SetupError(e.what());
    }
    return std::make_unique<pc::NonePlug>();
}

}  // namespace

Rig::Rig(const Options& o) {
    try {
        // Drive folders first: nothing has been opened yet if one fails.
        for (auto& po : o.pcs) {
            fs::path dir(po.drive);
            std::error_code ec;
            bool existed = fs::exists(dir, ec);
            if (!existed) {
                // Remember the outermost folder we make, to take it away again.
                fs::path top = dir;
                // Climbs while the parent is missing: for /tmp/a/b/c with only /tmp present, top
                // ends as /tmp/a, and removing that undoes all three levels. A relative path stops
                // at its first component, whose parent is empty.
                while (top.has_parent_path() && top.parent_path() != top && !fs::exists(top.parent_path(), ec))
                    top = top.parent_path();
                if (!fs::create_directories(dir, ec) || ec)
                    throw SetupError("cannot create drive folder " + po.drive + ": " +
                                     (ec ? ec.message() : std::string("failed")));
                // Recorded only for folders made here. When two PCs name the same new folder, the
                // second finds it existing and adds nothing.
                created_dirs_.push_back(top.string());
            } else if (!fs::is_directory(dir, ec)) {
                throw SetupError("drive folder " + po.drive + " is not a folder");
            }
        }
        // Then everything that can fail on the outside (plugs, the log file),
        // before any PC exists.
        std::vector<std::vector<OpenedPlug>> plugs;
        for (auto& po : o.pcs) {
            plugs.emplace_back();
            for (int n = 0; n < COM_PORTS; ++n) {
                // An unset port gets no plug at all, which is not the same as an explicit none: in
                // pair mode the cable below needs COM1 unset on both PCs, so none on either side
                // keeps them apart.
                if (!po.com[n]) continue;
                OpenedPlug op;
                op.com = n + 1;
                op.plug = open_plug(*po.com[n], op.outside, op.notice);
                plugs.back().push_back(std::move(op));
            }
        }
        if (!o.line_log.empty()) {
            std::error_code ec;
            // Checked before LineLog opens the file, because afterwards it would exist either way.
            // Cleanup then removes a new log but leaves one that was already there.
            bool existed = fs::exists(o.line_log, ec);
            try {
                log_ = std::make_unique<LineLog>(o.line_log);
            } catch (const std::runtime_error& e) {
                throw SetupError(e.what());
            }
            if (!existed) created_files_.push_back(o.line_log);
        }
        for (size_t i = 0; i < o.pcs.size(); ++i) build_pc(o, o.pcs[i], plugs[i]);
        if (o.pair) {
            // These references point into pcs_, so they are taken once every PC has been added and
            // the vector no longer grows.
            Pc& host = *find("host");
            Pc& remote = *find("remote");
            // One folder for both is allowed (a file written on one PC is
            // read on the other) but should be no surprise.
            if (fs::path(o.pcs[0].drive).lexically_normal() == fs::path(o.pcs[1].drive).lexically_normal())
                host.notices.push_back("host and remote share the folder " + o.pcs[0].drive + " as drive C:");
            // The cable joins COM1 of each unless either was plugged elsewhere.
            const PcOptions& ho = o.pcs[0];
            const PcOptions& ro = o.pcs[1];
            if (!ho.com[0] && !ro.com[0]) {
                cable_ = std::make_unique<pc::NullModemCable>();
                cable_->connect(*host.ports, 1, *remote.ports, 1);
                cable_->add_to(sim_);
            }
        }
        if (log_)
            for (auto& p : pcs_) log_->watch(*p.machine);
    } catch (...) {
        // Teardown runs against the order of dependence: the cable goes before the machines it
        // joins, and files and folders go after the objects that may hold them open. Removal
        // errors are swallowed through ec so that the original exception is the one that reaches
        // the caller.
        cable_.reset();
        pcs_.clear();
        log_.reset();
        for (auto& f : created_files_) {
            std::error_code ec;
            fs::remove(f, ec);
        }
        for (auto& d : created_dirs_) {
            std::error_code ec;
            fs::remove_all(d, ec);
        }
        throw;
    }
}

// Writes out what the log still holds, then drops the cable while the machines it connects are
// alive.
Rig::~Rig() {
    if (log_) log_->flush_all();
    cable_.reset();
}

void Rig::build_pc(const Options& o, const PcOptions& po, std::vector<OpenedPlug>& plugs) {
    Pc pc;
    pc.name = po.name;
    pc::Machine::Config mc;
    mc.name = po.name;
    mc.adapter = o.mono ? pc::Adapter::mono : pc::Adapter::colour;
    pc.machine = std::make_unique<pc::Machine>(mc);
    pc::Machine& m = *pc.machine;
    pc::Dos::Config dc;
    dc.drive_c = po.drive;
    pc.dos = &pc::Dos::install(m, dc);
    pc.ports = &pc::ComPorts::install(m);
    for (auto& op : plugs) {
        if (op.outside) pc.outside.push_back(OutsideLink{op.com, op.outside});
        if (!op.notice.empty())
            pc.notices.push_back("COM" + std::to_string(op.com) + " of " + po.name + " " + op.notice);
        pc.ports->plug(op.com, std::move(op.plug));
    }
    register_programs(*pc.dos, po.exec);
    if (po.programs) po.programs(*pc.dos);
    pc::Dos* dos = pc.dos;
    m.start([dos, name = po.start_program, tail = po.start_tail] { dos->exec(name, tail); });
    sim_.add(m);
    pcs_.push_back(std::move(pc));
}

// Returns null for an unknown name. The pointer is into pcs_ and holds as long as that vector is
// not resized.
Pc* Rig::find(const std::string& name) {
    for (auto& p : pcs_)
        if (p.name == name) return &p;
    return nullptr;
}

bool Rig::outside_world() const {
    for (auto& p : pcs_)
        if (!p.outside.empty()) return true;
    return false;
}

// A halted machine counts as stopped as well as one whose entry function has returned.
bool Rig::all_stopped() const {
    for (auto& p : pcs_)
        if (!p.machine->entry_done() && !p.machine->halted()) return false;
    return true;
}

void Rig::run_until(pc::Nanos t) {
    sim_.run_until(t);
    if (log_) {
        // Machines may stand at different times, and one that lags can still produce earlier
        // events. Flushing up to the slowest clock keeps the log in time order: with PCs at 5 ms
        // and 7 ms, it goes to 5 ms.
        pc::Nanos safe = pc::NEVER;
        for (auto& p : pcs_) safe = std::min(safe, p.machine->now());
        log_->flush(safe);
    }
}

// Lines come grouped by PC and then by link, not by the time they happened.
std::vector<std::string> Rig::take_link_news() {
    std::vector<std::string> out;
    for (auto& p : pcs_)
        for (auto& link : p.outside)
            for (auto& n : link.plug->take_news())
                out.push_back("COM" + std::to_string(link.com) + " of " + p.name + ": " + link.plug->label() + ": " + n);
    return out;
}

const std::string& Rig::line_log_error() const {
    // A reference is returned, so the case without a log needs an empty string that outlives the
    // call.
    static const std::string none;
    return log_ ? log_->error() : none;
}

bool Rig::finish_line_log() {
    if (!log_) return true;
    log_->flush_all();
    return log_->error().empty();
}

void Rig::catch_up(Pacer& pacer, pc::Nanos ahead, pc::Nanos limit) {
    pacer.limit_lag(now(), Pacer::MAX_LAG);
    pc::Nanos t = std::min(limit, pacer.target() + ahead);
    if (t > now()) run_until(t);
}

bool Rig::wait_outside(int64_t timeout_ns, std::vector<pollfd>& extra, const sigset_t* mask,
                       const std::function<void()>& woken) {
    std::vector<pollfd> fds = extra;
    for (auto& p : pcs_)
        for (auto& link : p.outside) link.plug->poll_fds(fds);
    // A plug between reconnection attempts has no descriptor but still needs
    // its turn when the next one is due.
    auto now = std::chrono::steady_clock::now();
    for (auto& p : pcs_)
        for (auto& link : p.outside)
            if (auto due = link.plug->next_due()) {
                int64_t ns = std::max<int64_t>(0, std::chrono::duration_cast<std::chrono::nanoseconds>(*due - now).count());
                if (timeout_ns < 0 || ns < timeout_ns) timeout_ns = ns;
            }
    timespec ts{};
    if (timeout_ns >= 0) {
        ts.tv_sec = time_t(timeout_ns / 1'000'000'000);
        ts.tv_nsec = long(timeout_ns % 1'000'000'000);
    }
    int n = ::ppoll(fds.data(), fds.size(), timeout_ns >= 0 ? &ts : nullptr, mask);
    if (n < 0) {
        // A signal: the caller looks at what it means before waiting again.
        for (auto& f : fds) f.revents = 0;
    }
    if (woken) woken();
    for (size_t i = 0; i < extra.size(); ++i) extra[i].revents = fds[i].revents;
    std::vector<pollfd> ready(fds.begin() + std::ptrdiff_t(extra.size()), fds.end());
    std::erase_if(ready, [](const pollfd& f) { return f.revents == 0; });
    for (auto& p : pcs_)
        for (auto& link : p.outside) link.plug->service(ready);
    return n >= 0;
}

pc::Nanos Rig::next_event() const {
    pc::Nanos t = pc::NEVER;
    for (auto& p : pcs_) t = std::min(t, p.machine->events().next_time());
    return t;
}

}  // namespace pcsim
