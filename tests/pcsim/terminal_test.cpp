// The real terminal mode, driven through tmux as a person would use it.
#include <gtest/gtest.h>

#include <unistd.h>

#include "test_util.h"

using namespace pcsim_test;

TEST(Terminal, DirThenQuitRestoresTheTerminal) {
    if (std::system("command -v tmux >/dev/null 2>&1") != 0) GTEST_SKIP() << "tmux is not installed";
    TempDir d;
    write_file(d / "HELLO.TXT", "hello\r\n");
    Tmux t;
    ASSERT_TRUE(t.start());
    // "ready:" is the prompt that Tmux::start gives its shell; keys sent before it appears could
    // arrive too early.
    ASSERT_TRUE(t.wait_for("ready:", 10)) << t.screen();
    // The terminal settings are saved on both sides of the pcsim run for comparison. The shell
    // works out $((6*7)) only when it runs the line, so "pcsim-ended-42" cannot be matched in the
    // typed command.
    std::string line = "stty -g > " + d / "before" + "; " + PCSIM_BINARY + " --drive " + d.path + "; stty -g > " +
                       d / "after" + "; echo pcsim-ended-$((6*7))";
    // The single quotes keep the local shell from expanding the line and make it one argument for
    // tmux; Enter stays outside them as a key name.
    t.keys("'" + line + "' Enter");
    ASSERT_TRUE(t.wait_for("C:\\>", 20)) << t.screen();
    t.keys("dir Enter");
    ASSERT_TRUE(t.wait_for("File(s)", 20)) << t.screen();
    std::string s = t.screen();
    EXPECT_NE(s.find("HELLO    TXT"), std::string::npos) << s;
    EXPECT_NE(s.find("Ctrl-] ? keys"), std::string::npos) << s;  // the status line below the PC's screen
    // Ctrl-] introduces a command to pcsim itself, and q then quits it.
    t.keys("C-]");
    t.keys("q");
    ASSERT_TRUE(t.wait_for("pcsim-ended-42", 20)) << t.screen();
    EXPECT_EQ(read_file(d / "before"), read_file(d / "after"));
    EXPECT_EQ(t.screen().find("File(s)"), std::string::npos);  // pcsim's screen is gone again
}

TEST(Terminal, TooSmallGetsAMessage) {
    if (std::system("command -v tmux >/dev/null 2>&1") != 0) GTEST_SKIP() << "tmux is not installed";
    TempDir d;
    Tmux t;
    ASSERT_TRUE(t.start());
    ASSERT_TRUE(t.wait_for("ready:", 10)) << t.screen();
    t.keys("'" + std::string(PCSIM_BINARY) + " --drive " + d.path + "' Enter");
    ASSERT_TRUE(t.wait_for("C:\\>", 20)) << t.screen();
    // 60 x 20 is too small both ways; 100 x 30 below has room again, and the PC's screen must come
    // back.
    std::system(t.cmd("resize-window -t t -x 60 -y 20").c_str());
    EXPECT_TRUE(t.wait_for("at least 80 x 25", 10)) << t.screen();
    std::system(t.cmd("resize-window -t t -x 100 -y 30").c_str());
    EXPECT_TRUE(t.wait_for("C:\\>", 10)) << t.screen();
    t.keys("C-]");
    t.keys("q");
}

// The status row tells where an outside link stands, as it changes.
TEST(Terminal, StatusRowShowsTheLink) {
    if (std::system("command -v tmux >/dev/null 2>&1") != 0) GTEST_SKIP() << "tmux is not installed";
    TempDir d;
    Tmux t;
    ASSERT_TRUE(t.start());
    ASSERT_TRUE(t.wait_for("ready:", 10)) << t.screen();
    std::string port = std::to_string(closed_port());
    t.keys("'" + std::string(PCSIM_BINARY) + " --drive " + d.path + " --com1 listen:127.0.0.1:" + port + "' Enter");
    const std::string link = "COM1 listen 127.0.0.1:" + port;
    // Waiting for this text also makes sure that the port is open before the test connects to it.
    ASSERT_TRUE(t.wait_for(link + " waiting for a peer", 20)) << t.screen();
    int peer = connect_loopback(std::stoi(port));
    ASSERT_GE(peer, 0);
    // EXPECT rather than ASSERT, so that the peer is still closed if this fails.
    EXPECT_TRUE(t.wait_for(link + " connected", 10)) << t.screen();
    ::close(peer);
    EXPECT_TRUE(t.wait_for(link + " waiting for a peer", 10)) << t.screen();
    t.keys("C-]");
    t.keys("q");
}
