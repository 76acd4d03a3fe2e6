// The nullmodem peer against DOSBox's own COM1 device: what DOS sends
// reaches the peer, and only the echoing line sends it back.
#include <gtest/gtest.h>

#include "tests/dosbox/line_peer.h"
#include "tests/dosbox/session.h"

namespace {

using namespace std::chrono_literals;
using Behaviour = dosbox::LinePeer::Behaviour;

TEST(LinePeer, SilentAndEchoingLinesSeenFromDos) {
    struct Case {
        Behaviour behaviour;
        const char* read_back;
    } cases[] = {{Behaviour::SILENT, ""}, {Behaviour::ECHO, "hello\r\n"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.behaviour == Behaviour::ECHO ? "echo" : "silent");
        // DOS sends only while CTS and DSR are up.
        dosbox::LinePeer peer(c.behaviour, true);
        dosbox::Options o;
        o.serial = {peer.serial_line(1)};
        // DOSBox's COM1 device reads until the line has been quiet a while.
        o.commands = {"ECHO hello> COM1", "COPY COM1 IN.TXT"};
        o.time_limit = 30s;
        dosbox::Session s(o);
        s.start();
        ASSERT_TRUE(s.wait_exit()) << s.log();
        EXPECT_EQ(peer.data(), "hello\r\n");
        EXPECT_FALSE(peer.line_states().empty());  // DOSBox reports its DTR and RTS
        EXPECT_EQ(s.read("IN.TXT").value_or("<none>"), c.read_back);
    }
}

}  // namespace
