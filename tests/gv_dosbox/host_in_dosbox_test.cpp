// GVH resident in DOSBox, GVR in pcsim on the other end of a TCP line: the
// remote opens a session, sees DOSBox's screen, types DIR there, asks for a
// full redraw and ends the session; the line log is a sound conversation.
#include <gtest/gtest.h>

#include <cstdio>

#include "tests/gv_dosbox/fixture.h"

namespace {

using namespace gvdosbox;

TEST(HostInDosbox, RemoteInPcsimTakesOverDosboxsScreenAndKeyboard) {
    TestFolder dir;
    PcsimChild pcsim(dir.path, pcsim_on_line(dir, "remote", "GVR 0 1 9600 N 8 1 1", "remote_session.pcs"));
    int port = pcsim.listening_port(10s);
    ASSERT_NE(port, 0) << pcsim.output();

    dosbox::Session host(dosbox_on_line(port, {"GVH 96 1 9600 N 8 1 1"}, 150s));
    host.put_file("GVH.COM", dos_program("GVH.COM"));
    host.put("GVMARK.TXT", "a file for DIR to list\r\n");
    host.start();

    int status = pcsim.wait_exit(140s);
    EXPECT_EQ(status, 0) << pcsim.output() << "\nDOSBox:\n" << host.log();
    host.stop();

    // The remote's screen: DOSBox's prompt with the listing, painted whole
    // again after the redraw, and its own screen back after Alt+X.
    std::string listing = screen_rows(read_file(dir / "dir.raw"));
    EXPECT_NE(listing.find("C:\\>DIR"), std::string::npos) << listing;
    EXPECT_NE(listing.find("GVMARK   TXT"), std::string::npos) << listing;
    EXPECT_NE(listing.find("GVH      COM"), std::string::npos) << listing;
    EXPECT_EQ(screen_rows(read_file(dir / "redraw.raw")), listing);
    EXPECT_NE(screen_rows(read_file(dir / "after.raw")).find("GVR 0 1 9600 N 8 1 1"), std::string::npos);

    linktools::LinkReport r = check_log(dir / "line.log");
    EXPECT_TRUE(r.ok()) << r.summary();
    EXPECT_EQ(r.resets, 2);       // the session's opening and Ctrl-R
    // REM echos and DIR with their Enters: Ctrl-R and Alt-X are never sent.
    EXPECT_EQ(r.keys.size(), 14u);
    EXPECT_GE(r.good_updates(), 3);
    EXPECT_NE(r.screen_text().find("GVMARK   TXT"), std::string::npos) << r.screen_text();

    auto echo = linktools::echo_times(r, 9600);
    double sum = 0, bound = 0;
    for (const auto& e : echo) sum += e.latency_ms, bound += e.bound_ms;
    if (!echo.empty()) {
        std::printf("DOSBox host, pcsim remote, 9600 bps: key to echo %.1f ms mean, line-time bound %.1f ms, ratio %.2f\n",
                    sum / double(echo.size()), bound / double(echo.size()), sum / bound);
        RecordProperty("echo_ratio", std::to_string(sum / bound));
    }
}

}  // namespace
