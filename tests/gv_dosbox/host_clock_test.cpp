// GVH in DOSBox keeps the host's clock while it sends: a program printing
// line after line with a session open (every update a whole screen) sees as
// many BIOS ticks as fell meanwhile by the wall clock.
#include <gtest/gtest.h>

#include <cstdio>

#include "tests/gv_dosbox/fixture.h"

namespace {

using namespace gvdosbox;

TEST(HostClockInDosbox, TicksAreKeptWhileTheHostPrintsWithASessionOpen) {
    TestFolder dir;
    PcsimChild pcsim(dir.path, pcsim_on_line(dir, "remote", "GVR 0 1 9600 N 8 1 1", "host_clock.pcs"));
    int port = pcsim.listening_port(10s);
    ASSERT_NE(port, 0) << pcsim.output();

    // The first busy loop gives the remote time to open its session; the
    // printing goes on for five seconds of wall time, several whole-screen
    // updates.
    dosbox::Session host(dosbox_on_line(port, {"GVH 96 1 9600 N 8 1 1", "COSTLOAD SPIN 91 WAIT.TXT",
                                               "COSTLOAD PRINT 999999"},
                                        150s));
    host.put_file("GVH.COM", dos_program("GVH.COM"));
    host.put_file("COSTLOAD.COM", dos_program("COSTLOAD.COM"));
    PrintTimes times(host.drive_c(), 5s);
    host.start();
    EXPECT_EQ(pcsim.wait_exit(140s), 0) << pcsim.output() << "\nDOSBox:\n" << host.log();
    host.stop();

    std::optional<double> kept = times.ticks_kept(host);
    ASSERT_TRUE(kept) << "no PSTART.TXT and PEND.TXT";
    EXPECT_GE(times.seconds(), 4.9);
    std::printf("DOSBox host printing with a session open, 9600 bps: %.1f%% of the ticks kept over %.2f s\n",
                100 * *kept, times.seconds());
    RecordProperty("ticks_kept", std::to_string(*kept));
    EXPECT_GE(*kept, 0.99);
    EXPECT_LE(*kept, 1.01);

    // And the line was busy with updates for most of that time, in a sound
    // conversation.
    linktools::LinkReport r = check_log(dir / "line.log");
    EXPECT_TRUE(r.ok()) << r.summary();
    long bytes = 0;
    for (const auto& u : r.updates) bytes += u.bytes;
    EXPECT_GE(double(bytes), 0.6 * 960 * times.seconds());
}

}  // namespace
