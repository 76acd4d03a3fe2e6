// GVH in one DOSBox, GVR in another, their nullmodem lines joined by a relay
// on 127.0.0.1 that logs the line: a command typed on the remote runs on the
// host and its output reaches the remote.
#include <gtest/gtest.h>

#include <cstdio>
#include <thread>

#include "tests/gv_dosbox/fixture.h"
#include "tools/line_relay.h"

namespace {

using namespace gvdosbox;
using linktools::LineRelay;

TEST(TwoDosboxes, CommandTypedOnTheRemoteRunsOnTheHost) {
    TestFolder dir;
    LineRelay relay(linktools::RelayEnd{}, linktools::RelayEnd{}, (dir / "line.log").string());

    dosbox::Session host(dosbox_on_line(relay.port(LineRelay::A), {"GVH 96 1 9600 N 8 1 1"}, 150s));
    host.put_file("GVH.COM", dos_program("GVH.COM"));
    host.put("GVMARK.TXT", "typed out on the host 4711\r\n");

    dosbox::Options r = dosbox_on_line(relay.port(LineRelay::B), {"GVR 0 1 9600 N 8 1 1", "ECHO loaded> LOADED.TXT"}, 150s);
    r.keyboard = true;
    dosbox::Session remote(r);
    remote.put_file("GVR.COM", dos_program("GVR.COM"));

    host.start();
    remote.start();
    ASSERT_TRUE(relay.wait_connected(30000)) << host.log() << remote.log();
    // Alt+. typed before GVR has its keyboard hook in would go to DOS.
    ASSERT_TRUE(remote.wait_for_file("LOADED.TXT", 60s)) << remote.log();

    // The session opens on Alt+. and shows the host's screen once its first
    // whole picture has come over the line.
    ASSERT_TRUE(remote.keys("alt+period"));
    ASSERT_TRUE(log_shows(remote, dir / "line.log", "GV HOST INTIALIZED AND LOADED", 60s)) << check_log(dir / "line.log").summary();
    ASSERT_TRUE(wait_quiet(remote, dir / "line.log", 30s));
    // Lower case: no Shift, so no key packet carries a shift state of 2.
    ASSERT_TRUE(type_line(remote, dir / "line.log", "type gvmark.txt", "typed out on the host 4711\n", 30s))
        << check_log(dir / "line.log").screen_text();
    EXPECT_TRUE(save_screenshot(remote, "two_dosboxes_session.png"));
    // A key at a time, each at a quiet moment: the figure for a key's round trip.
    for (char c : std::string("rem echos")) {
        std::this_thread::sleep_for(700ms);
        ASSERT_TRUE(remote.type(std::string(1, c)));
    }
    ASSERT_TRUE(remote.keys("Return"));
    ASSERT_TRUE(log_shows(remote, dir / "line.log", "C:\\>rem ec", 30s)) << check_log(dir / "line.log").screen_text();
    EXPECT_TRUE(wait_answered(remote, dir / "line.log", 26, 30s));
    ASSERT_TRUE(remote.keys("alt+x"));

    linktools::LinkReport rep = check_log(dir / "line.log");
    EXPECT_TRUE(rep.ok()) << rep.summary();
    EXPECT_GE(rep.keys.size(), 26u);  // "type gvmark.txt", "rem echos", two Enters
    for (const auto& k : rep.keys) EXPECT_GE(k.answered_by, 0);

    // The figure from the keys typed one at a time (the first 16 went out
    // while whole pictures were on the line).
    auto echo = linktools::echo_times(rep, 9600);
    double sum = 0, bound = 0;
    std::erase_if(echo, [](const linktools::EchoTime& e) { return e.key < 16; });
    for (const auto& e : echo) sum += e.latency_ms, bound += e.bound_ms;
    if (!echo.empty())
        std::printf("DOSBox to DOSBox, 9600 bps: key to echo %.1f ms mean, line-time bound %.1f ms, ratio %.2f\n",
                    sum / double(echo.size()), bound / double(echo.size()), sum / bound);
}

}  // namespace
