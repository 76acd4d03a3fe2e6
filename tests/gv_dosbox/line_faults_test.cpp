// Line faults between the two engines: GVH in DOSBox, GVR in pcsim, a relay
// on 127.0.0.1 between them that cuts the line, drops and restores the TCP
// connection and sends garbage both ways while a session is open. Afterwards
// the session works on without anybody's help: keys reach the host and the
// host's screen reaches the remote whole.
#include <gtest/gtest.h>

#include <thread>

#include "tests/gv_dosbox/fixture.h"
#include "tools/line_relay.h"

namespace {

using namespace gvdosbox;
using linktools::LineRelay;

// GVR in pcsim as told by `script`, GVH in DOSBox, the relay between them.
struct RelayedPair {
    RelayedPair(const std::string& script, std::chrono::seconds limit)
        : pcsim(dir.path, pcsim_on_line(dir, "remote", "GVR 0 1 9600 N 8 1 1", script)),
          port(pcsim.listening_port(10s)),
          relay(linktools::RelayEnd{}, linktools::RelayEnd{false, "127.0.0.1", uint16_t(port)},
                (dir / "relay.log").string(), "host"),
          host(dosbox_on_line(relay.port(LineRelay::A), {"GVH 96 1 9600 N 8 1 1"}, limit)) {
        host.put_file("GVH.COM", dos_program("GVH.COM"));
    }
    // Starts DOSBox and waits until the session is live: the host's whole
    // screen has gone over. That is the moment the script's own wait for
    // the test starts from, so it is read from the same place, the remote's
    // line log, not guessed from a count of bytes.
    void start() {
        ASSERT_NE(port, 0) << pcsim.output();
        host.start();
        ASSERT_TRUE(relay.wait_connected(30000)) << host.log();
        ASSERT_TRUE(log_shows(host, dir / "line.log", "GV HOST INTIALIZED AND LOADED", 90s)) << pcsim.output();
    }
    // The remote's screen as the script dumped it, its own corner indicator
    // blanked.
    std::string remote_screen() const {
        std::string raw = read_file(dir / "remote.raw");
        if (raw.size() >= 160) raw[158] = ' ';
        return screen_rows(raw);
    }

    TestFolder dir;
    PcsimChild pcsim;
    int port;
    LineRelay relay;
    dosbox::Session host;
};

TEST(LineFaults, SessionAcrossDosboxAndPcsimRepairsItself) {
    RelayedPair p("remote_faults.pcs", 180s);
    auto& relay = p.relay;
    auto& host = p.host;
    host.put("GVMARK.TXT", "x\r\n");
    p.start();
    if (HasFatalFailure()) return;
    auto pause = [](auto d) { std::this_thread::sleep_for(d); };
    relay.cut();  // the cable pulled out for three seconds
    pause(3s);
    relay.restore();
    pause(3s);
    // Garbage to the remote, with start and end bytes among it; garbage to the
    // host without a start byte, so that it cannot make up a key.
    relay.inject(LineRelay::B, {0x02, 0x41, 0x13, 0x04, 0x99, 0x14, 0x02, 0x21, 0x21, 0x1D, 0x04, 0x00, 0xFF});
    relay.inject(LineRelay::A, {0x05, 0x19, 0x13, 0x14, 0x05, 0x41, 0x05});
    pause(3s);
    relay.drop_connections(LineRelay::B);  // pcsim's end of the TCP line goes and comes back
    ASSERT_TRUE(host.wait_for([&] { return relay.connected(LineRelay::B); }, 10s));
    pause(3s);
    relay.inject(LineRelay::B, std::vector<uint8_t>(40, 0x04));
    // The script types only once the faults are over; a key sent before
    // this point means its wait for the test was too short for this machine.
    EXPECT_TRUE(check_log(p.dir / "line.log").keys.empty()) << "the script typed while the faults were played";

    int status = p.pcsim.wait_exit(120s);
    EXPECT_EQ(status, 0) << p.pcsim.output();
    // The top right cell holds the resident remote's own "R", over the host's screen.
    std::string remote = p.remote_screen();
    EXPECT_NE(remote.find("GVMARK   TXT"), std::string::npos) << remote;

    // After the faults every key was answered and the last updates were sound.
    linktools::LinkReport r = check_log(p.dir / "line.log");
    EXPECT_FALSE(r.ok()) << "the faults should show in the log";
    for (const auto& k : r.keys) EXPECT_GE(k.answered_by, 0) << "key at " << k.us;
    ASSERT_GE(r.updates.size(), 3u);
    for (size_t i = r.updates.size() - 3; i < r.updates.size(); ++i) EXPECT_TRUE(r.updates[i].checksum_ok);
    // What the remote shows is what the host sent, cell for cell.
    EXPECT_EQ(remote, r.screen_text()) << r.summary();
}

// A reset request lost on its way to the host: after the Ctrl-R the remote
// shows a cleared screen and the host, which never forgot what it sent, only
// what changes. The remote asks again when the whole picture does not come.
TEST(LineFaults, LostResetRequestAskedAgain) {
    RelayedPair p("remote_lost_reset.pcs", 120s);
    p.start();
    if (HasFatalFailure()) return;
    // Between here and the Ctrl-R the remote sends only polls.
    p.relay.drop_next(LineRelay::B, 0x19);
    EXPECT_EQ(check_log(p.dir / "line.log").resets, 1) << "the Ctrl-R went before the relay was armed";

    int status = p.pcsim.wait_exit(90s);
    EXPECT_EQ(status, 0) << p.pcsim.output();
    EXPECT_EQ(p.relay.dropped(), 1u);
    std::string remote = p.remote_screen();
    EXPECT_NE(remote.find("GV HOST INTIALIZED AND LOADED"), std::string::npos) << remote;
    linktools::LinkReport r = check_log(p.dir / "line.log");
    EXPECT_EQ(remote, r.screen_text()) << r.summary();
}

}  // namespace
