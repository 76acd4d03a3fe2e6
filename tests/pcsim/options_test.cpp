/*
 * Checks how the command line becomes an Options value: one entry in pcs for each PC, with its
 * plugs, drive and commands, plus settings shared by the whole run. parse_options takes the entire
 * argument list, while parse_plug is also tried directly on the plug texts. Bad input must end in
 * a UsageError with a one-line message, and the accepted ends of the speed range are tested apart
 * from the values just outside them.
 */
#include <gtest/gtest.h>

#include "pcsim/options.h"

using namespace pcsim;

TEST(Options, SinglePcPlugsAndExec) {
    Options o = parse_options({"--com1", "listen:5000", "--com2", "tcp:example.org:23", "--exec", "DIR",
                               "--exec", "VER", "--mono", "--drive", "/tmp/x"});
    ASSERT_EQ(o.pcs.size(), 1u);
    auto& pc = o.pcs[0];
    EXPECT_EQ(pc.name, "pc");
    // The plug is read through -> below, so the test stops here if the port was left unset.
    ASSERT_TRUE(pc.com[0]);
    EXPECT_EQ(pc.com[0]->kind, PlugConfig::Kind::listen);
    EXPECT_EQ(pc.com[0]->host, "127.0.0.1");  // listeners stay on loopback unless told
    EXPECT_EQ(pc.com[0]->port, 5000);
    EXPECT_EQ(pc.com[1]->kind, PlugConfig::Kind::tcp);
    EXPECT_EQ(pc.com[1]->host, "example.org");
    EXPECT_EQ(pc.com[1]->port, 23);
    EXPECT_EQ(pc.exec, (std::vector<std::string>{"DIR", "VER"}));
    EXPECT_TRUE(o.mono);
    EXPECT_EQ(pc.drive, "/tmp/x");
}

TEST(Options, PairAddressesEachPc) {
    // --host-exec stands before --pair on purpose: options for one PC of the pair must be accepted
    // whichever comes first.
    Options o = parse_options({"--host-exec", "GVH", "--pair", "--remote-com2", "loopback", "--remote-exec", "TERM"});
    ASSERT_EQ(o.pcs.size(), 2u);
    EXPECT_EQ(o.find("host")->exec, std::vector<std::string>{"GVH"});
    EXPECT_EQ(o.find("remote")->exec, std::vector<std::string>{"TERM"});
    EXPECT_EQ(o.find("remote")->com[1]->kind, PlugConfig::Kind::loopback);
    // A port nobody mentioned stays unset, which differs from one given the plug "none".
    EXPECT_FALSE(o.find("host")->com[0]);
    EXPECT_EQ(o.show, "remote");
    // Each PC has its own default drive, never the current directory.
    EXPECT_NE(o.find("host")->drive, o.find("remote")->drive);
    EXPECT_EQ(o.find("host")->drive.front(), '/');
}

TEST(Options, PlugTexts) {
    struct Case { const char* text; PlugConfig::Kind kind; const char* host; int port; const char* path; };
    // The port follows the last colon, so "tcp:::1:7" splits into host "::1" and port 7. A modem's
    // settings appear in none of these fields; the check after the loop finds them through
    // describe().
    const Case cases[] = {
        {"none", PlugConfig::Kind::none, "", 0, ""},
        {"loopback", PlugConfig::Kind::loopback, "", 0, ""},
        {"pty", PlugConfig::Kind::pty, "", 0, ""},
        {"tcp:127.0.0.1:7", PlugConfig::Kind::tcp, "127.0.0.1", 7, ""},
        {"tcp:::1:7", PlugConfig::Kind::tcp, "::1", 7, ""},
        {"listen:0.0.0.0:65535", PlugConfig::Kind::listen, "0.0.0.0", 65535, ""},
        {"tty:/dev/ttyS0", PlugConfig::Kind::tty, "", 0, "/dev/ttyS0"},
        {"modem", PlugConfig::Kind::modem, "", 0, ""},
        {"modem:9600,silent", PlugConfig::Kind::modem, "", 0, ""},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.text);
        PlugConfig s = parse_plug(c.text);
        EXPECT_EQ(s.kind, c.kind);
        EXPECT_EQ(s.host, c.host);
        EXPECT_EQ(s.port, c.port);
        EXPECT_EQ(s.path, c.path);
    }
    EXPECT_EQ(parse_plug("modem:9600,silent").describe(), "modem:9600,silent");
}

TEST(Options, BadInputIsOneLineUsageError) {
    const std::vector<std::vector<std::string>> bad = {
        {"--frobnicate"},
        {"stray"},
        {"--com1"},
        {"--com1", "serial"},
        {"--com1", "tcp:host"},
        {"--com1", "tcp:host:0"},
        {"--com1", "tcp:host:99999"},
        {"--com1", "listen:"},
        {"--com1", "listen::80"},
        {"--com1", "tty:"},
        {"--com1", "modem:300baud"},
        {"--com3", "none"},
        {"--pair", "--com1", "none"},    // which PC?
        {"--pair", "--exec", "DIR"},
        {"--host-exec", "DIR"},          // no pair
        {"--speed", "0"},
        {"--speed", "fast"},
        {"--speed", "0.009"},            // the PC would never boot
        {"--speed", "1001"},
        {"--speed", "nan"},
        {"--com1", "none", "--com1", "loopback"},   // a second value would silently win
        {"--drive", "/a", "--drive", "/b"},
        {"--script", "a", "--script", "b"},
        {"--pair", "--host-com2", "pty", "--host-com2", "pty"},
        {"--show", "remote"},
        {"--pair", "--show", "both"},
    };
    // The trace shows only the first two arguments of the failing case. Only UsageError is caught,
    // so an exception of another type ends the whole test as a failure.
    for (auto& args : bad) {
        SCOPED_TRACE(args[0] + (args.size() > 1 ? " " + args[1] : ""));
        try {
            parse_options(args);
            ADD_FAILURE() << "accepted";
        } catch (const UsageError& e) {
            std::string m = e.what();
            EXPECT_FALSE(m.empty());
            EXPECT_EQ(m.find('\n'), std::string::npos);
            // Lists of four or five arguments are the repeated options here, and args[size - 2] is
            // the second use of the name: "--host-com2" in the five-word case. A new bad case of
            // that length that repeats nothing would wrongly be held to this message.
            if (args.size() == 4 || args.size() == 5) {
                EXPECT_EQ(m, "option " + args[args.size() - 2] + " given twice");
            }
        }
    }
}

TEST(Options, RepeatableAndRangeEnds) {
    // Both speed limits are themselves valid: 0.01 and 1000 pass, while 0.009 and 1001 are refused
    // above. --exec collects its values and a second --mono changes nothing, so neither counts as
    // given twice.
    Options o = parse_options({"--speed", "0.01", "--exec", "A", "--exec", "B", "--mono", "--mono"});
    EXPECT_EQ(o.speed, 0.01);
    EXPECT_EQ(o.pcs[0].exec.size(), 2u);
    EXPECT_EQ(parse_options({"--speed", "1000"}).speed, 1000);
    // One shared folder and one for a PC of its own are two options.
    o = parse_options({"--pair", "--drive", "/a", "--host-drive", "/b"});
    // The PC's own option wins over the shared one, and the other PC keeps the shared folder.
    EXPECT_EQ(o.find("host")->drive, "/b");
    EXPECT_EQ(o.find("remote")->drive, "/a");
}
