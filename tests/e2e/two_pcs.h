// The package on two PCs joined by a null-modem cable: the host runs GVH and
// a foreground program, the remote runs GVR. Each PC has its DOS, its COM
// ports and its own drive C: folder; a line monitor records both directions,
// and a stretch of line before the remote's port can spoil what it carries.
#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "common/link_protocol.h"
#include "host/gvh.h"
#include "pcsim/programs.h"
#include "platform/bios.h"
#include "platform/pic8259.h"
#include "platform/keyboard.h"
#include "platform/pit.h"
#include "platform/video.h"
#include "remote/gvr.h"
#include "tests/e2e/faulty_line.h"
#include "tests/e2e/programs.h"
#include "tests/support/cabled_pcs.h"

namespace e2e {

using pc::MS;
using pc::SEC;
using pc::US;
inline const pc::Nanos TICK = pc::Pit::tick_time(1);

struct Options {
    int baud = 9600;
    int poll_interval = 1;
    bool attributes = true;
    uint16_t run_mode = 1;
    uint16_t capture = 0;
    uint16_t auto_repair = GVR_AUTO_REPAIR;
    pc::Adapter remote_adapter = pc::Adapter::colour;
};

struct TwoPcs {
    explicit TwoPcs(Options o = {}, const std::string& name = "t")
        : opt(o), pcs({.remote_adapter = o.remote_adapter, .drive_c = "gv_e2e_" + name}), line(pcs.cable.end_b()) {
        // The faulty stretch goes between the remote's port and the cable.
        pcs.remote.com->plug(2, &line);
        register_gvh(host_dos);
        gvr::register_gvr(remote_dos, o.run_mode, o.capture, o.auto_repair);
        host_dos.register_program("PROMPT", [this] { return std::make_unique<EchoPrompt>(host_prompt); });
        remote_dos.register_program("PROMPT", [this] { return std::make_unique<EchoPrompt>(remote_prompt); });
        for (pc::Dos* d : {&host_dos, &remote_dos}) {
            d->register_program("PAINTER", [] { return std::make_unique<ScreenPainter>(); });
            d->register_program("DISKWORK", [] { return std::make_unique<DiskWork>(); });
            d->register_program("GRAPHICS", [] { return std::make_unique<GraphicsMode>(); });
            d->register_program("MODE13", [] { return std::make_unique<GraphicsMode>(0x13); });
            d->register_program("MODE1", [] { return std::make_unique<GraphicsMode>(0x01); });
            d->register_program("HOOKER", [] { return std::make_unique<KeyboardHooker>(); });
        }
        DiskWork::go = DiskWork::finished = false;
        ScreenPainter::pending = nullptr;
        ScreenPainter::applied = 0;
    }

    std::string line_params() const {
        return " 2 " + std::to_string(opt.baud) + " N 8 1";
    }
    std::string gvh_tail() const { return " 96" + line_params() + (opt.attributes ? " 1" : " 0"); }
    std::string gvr_tail() const {
        if (gvr_args) return *gvr_args;
        return " 0" + line_params() + " " + std::to_string(opt.poll_interval);
    }
    std::optional<std::string> gvr_args;  // the first run's command tail, when not the usual one

    // Host: GVH, then `foreground`. Remote: GVR, then (resident mode)
    // `remote_foreground`.
    void boot(const std::string& foreground = "PROMPT", const std::string& remote_foreground = "PROMPT") {
        host.start([this, foreground] {
            if (before_gvh) before_gvh();
            host_dos.exec("GVH", gvh_tail());
            host_dos.exec(foreground, "");
        });
        remote.start([this, remote_foreground] {
            if (before_gvr) before_gvr();
            for (int i = 0; i < gvr_runs; ++i) {
                gvr_exit = remote_dos.exec("GVR", gvr_tail());
                if (between_gvr_runs && i + 1 < gvr_runs) between_gvr_runs();
            }
            if (opt.run_mode == 1) remote_dos.exec(remote_foreground, "");
        });
        sim.run_for(500 * MS);
    }
    // The hot key, and the session's first picture.
    void open_session() {
        remote.keyboard().press("alt+.");
        ASSERT_TRUE(wait_agree(20 * SEC));
    }
    // A command typed at the remote's prompt (outside a session).
    void remote_command(const std::string& cmd) {
        remote_prompt.commands.push_back(cmd);
        remote.keyboard().press("enter");
        run_for(200 * MS);
    }
    // A command typed at the host's prompt.
    void host_command(const std::string& cmd) {
        host_prompt.commands.push_back(cmd);
        host.keyboard().press("enter");
        run_for(200 * MS);
    }
    int gvr_exit = -1;
    int gvr_runs = 1;
    std::function<void()> before_gvh, before_gvr, between_gvr_runs;
    PromptStats host_prompt, remote_prompt;

    void run_for(pc::Nanos d) { sim.run_for(d); }
    template <class Pred>
    bool run_until(Pred p, pc::Nanos limit) {
        return sim.run_until_true(p, limit);
    }

    // The screens agree, but for the remote's corner cell (its indicator)
    // and for what the link cannot carry: attributes when the host sends
    // none, and the four values that stand in for escaped ones.
    bool screens_agree(std::string* why = nullptr) {
        auto h = host.video().raw();
        auto r = remote.video().raw();
        for (int off = 0; off < 4000; ++off) {
            if (off == 158 || off == 159) continue;
            if (!opt.attributes && (off & 1)) continue;
            uint8_t want = gv::link_unescape(gv::link_escape(h[off]));
            if (r[off] != want) {
                if (why)
                    *why = "offset " + std::to_string(off) + ": host " + std::to_string(h[off]) + ", remote " +
                           std::to_string(r[off]);
                return false;
            }
        }
        return true;
    }
    bool cursors_agree() {
        return remote.video().cursor_row() == host.video().cursor_row() &&
               remote.video().cursor_col() == host.video().cursor_col();
    }
    bool wait_agree(pc::Nanos limit = 20 * SEC) {
        return run_until([this] { return screens_agree(); }, limit);
    }

    void no_faults() {
        for (auto& f : host.faults()) ADD_FAILURE() << f.message;
        for (auto& f : remote.faults()) ADD_FAILURE() << f.message;
    }

    // Bytes the remote received (after the faulty stretch of line).
    std::vector<uint8_t> remote_received(size_t from = 0) const {
        std::vector<uint8_t> out;
        const auto& e = monitor.entries();
        for (size_t i = from; i < e.size(); ++i)
            if (e[i].pc == "remote" && !e[i].tx) out.push_back(e[i].byte);
        return out;
    }
    // When the remote received its n-th byte `b` since entry `from` (-1: never).
    pc::Nanos remote_received_at(uint8_t b, size_t from = 0, int n = 0) const {
        const auto& e = monitor.entries();
        for (size_t i = from; i < e.size(); ++i)
            if (e[i].pc == "remote" && !e[i].tx && e[i].byte == b && n-- == 0) return e[i].at;
        return -1;
    }

    // Bytes the remote sent since entry `from` of the monitor.
    std::vector<uint8_t> remote_sent(size_t from = 0) const {
        std::vector<uint8_t> out;
        const auto& e = monitor.entries();
        for (size_t i = from; i < e.size(); ++i)
            if (e[i].pc == "remote" && e[i].tx) out.push_back(e[i].byte);
        return out;
    }

    Options opt;
    pctest::CabledPcs pcs;  // host COM2 to remote COM2
    FaultyLine line;
    // The PCs' parts, by the names the tests use.
    pc::Simulation& sim = pcs.sim;
    pc::Machine& host = pcs.host.m;
    pc::Machine& remote = pcs.remote.m;
    pc::Dos& host_dos = pcs.host.dos;
    pc::Dos& remote_dos = pcs.remote.dos;
    pc::LineMonitor& monitor = pcs.monitor;
    const std::filesystem::path remote_c = pcs.remote.drive_c();
};

// The keystroke the BIOS stored last, whether or not anyone has read it
// since: the word before the buffer's tail.
inline uint16_t last_stored_key(pc::Machine& m) {
    uint16_t tail = m.mem().rd16(0x40, 0x1C), start = m.mem().rd16(0x40, 0x80), end = m.mem().rd16(0x40, 0x82);
    uint16_t at = tail == start ? uint16_t(end - 2) : uint16_t(tail - 2);
    return m.mem().rd16(0x40, at);
}

// The keys the host received as key packets (from the bytes the remote sent).
inline std::string packets_text(const std::vector<uint8_t>& sent) {
    std::string s;
    for (size_t i = 0; i + 4 < sent.size(); ++i)
        if (sent[i] == 2 && uint8_t(sent[i + 1] ^ sent[i + 2] ^ sent[i + 3]) == sent[i + 4]) {
            s += char(sent[i + 1]);
            i += 4;
        }
    return s;
}

}  // namespace e2e
