// Two PCs joined by the null-modem cable, each running TERM: what is typed on
// one shows on the other, and the line log holds every byte in time order.
#include <gtest/gtest.h>

#include <regex>
#include <sstream>

#include "pcsim/headless.h"
#include "pcsim/options.h"
#include "pcsim/rig.h"
#include "test_util.h"

using namespace pcsim;
using pcsim_test::TempDir;

TEST(LineLog, PairOverTheCable) {
    TempDir d;
    std::string log = d / "line.log";
    {
        // Only the host's TERM is told a speed; the script below expects the remote's, started
        // without arguments, to come up at 9600 as well.
        Options o = parse_options({"--pair", "--drive", d.path, "--line-log", log, "--host-exec", "term 1 9600",
                                   "--remote-exec", "term"});
        Rig rig(o);
        std::ostringstream err;
        // Both terminals must be up before anything is typed, so that neither side's bytes arrive
        // before the other's TERM is there to show them.
        int st = run_script(rig, parse_script("on remote\n"
                                              "wait-text \"Terminal on COM1 at 9600 bps\"\n"
                                              "on host\n"
                                              "wait-text \"Terminal on COM1\"\n"
                                              "on remote\n"
                                              "type \"hi\"\n"
                                              "on host\n"
                                              "wait-text \"hi\"\n"
                                              "type \"ok\"\n"
                                              "on remote\n"
                                              "wait-text \"ok\"\n"),
                            "test", err);
        ASSERT_EQ(st, 0) << err.str();
    }
    // The rig went out of scope with the block above, so the log is read only once nothing is
    // writing to it.
    std::istringstream in(pcsim_test::read_file(log));
    const std::regex form(R"((\d+) (host|remote) COM([12]) (tx|rx) ([0-9A-F]{2}))");
    std::vector<std::string> lines;
    // -1 means not seen yet. It also lets a first line stamped 0 pass the order check.
    long long last_t = -1, tx_h = -1, rx_h = -1;
    for (std::string line; std::getline(in, line);) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(line, m, form)) << line;
        long long t = std::stoll(m[1]);
        EXPECT_GE(t, last_t) << line;  // time order across both PCs
        last_t = t;
        // Dropping the time stamp leaves text that can be compared whole: "5000 remote COM1 tx 68"
        // becomes "remote COM1 tx 68", where 68 is the hex code of 'h'. Only the first match on
        // each side sets its time.
        std::string rest = line.substr(line.find(' ') + 1);
        if (rest == "remote COM1 tx 68" && tx_h < 0) tx_h = t;
        if (rest == "host COM1 rx 68" && rx_h < 0) rx_h = t;
        lines.push_back(rest);
    }
    auto has = [&](const char* s) { return std::find(lines.begin(), lines.end(), s) != lines.end(); };
    EXPECT_TRUE(has("remote COM1 tx 69"));
    EXPECT_TRUE(has("host COM1 rx 69"));
    EXPECT_TRUE(has("host COM1 tx 6F"));
    EXPECT_TRUE(has("remote COM1 rx 6B"));
    // Without this, a missing tx line would leave -1 in the subtraction. A missing rx line needs
    // no check of its own, since the difference then comes out negative and fails the comparison.
    ASSERT_GE(tx_h, 0);
    // One character time at 9600 bps, 8N1: ten bits, 1041.7 us.
    EXPECT_NEAR(double(rx_h - tx_h), 1041.7, 2.0);
}
