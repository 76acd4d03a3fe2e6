// The probe on DOSBox and on our simulated PC, the same keys typed on both
// (xdotool into DOSBox's window, the script into pcsim): every line of the
// two reports agrees, or the allow-list in this folder says why not.
#include <gtest/gtest.h>

#include <fstream>
#include <iostream>
#include <sstream>

#include "tests/dosbox/session.h"
#include "tests/probe/compare.h"
#include "tests/probe/probe_runs.h"
#include "tests/probe/program/keys.h"

namespace {

using namespace std::chrono_literals;
using namespace probe;

std::string allow_list_text() {
    std::ifstream in(PROBE_ALLOW_LIST);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(ProbeAgainstDosbox, ReportsAgreeButForTheAllowList) {
    auto com = dosbox::dos_build_dir() / "PROBE.COM";
    if (!std::filesystem::exists(com)) GTEST_SKIP() << "no DOS build of the probe at " << com;

    std::string err;
    auto allow = parse_allow_list(allow_list_text(), err);
    ASSERT_TRUE(allow.has_value()) << err;

    ScratchFolder folder;
    PcsimRun ours = run_probe_in_pcsim(folder.path);
    ASSERT_EQ(ours.status, 0) << ours.errors;

    dosbox::Options o;
    o.keyboard = true;
    o.time_limit = 180s;
    // Two ports with nothing behind them, as pcsim's COM1 and COM2.
    o.serial = {"serial1=dummy", "serial2=dummy"};
    o.commands = {"PROBE"};
    for (const std::string& tail : ARG_TAILS) o.commands.push_back("PROBE " + tail);
    dosbox::Session s(o);
    s.put_file("PROBE.COM", com);
    s.start();
    ASSERT_TRUE(s.wait_for_file(KEYS_READY_FILE, 60s)) << s.log();
    for (int pass = 0; pass < PROBE_KEY_PASSES; ++pass)
        for (const ProbeKey& k : PROBE_KEYS)
            ASSERT_TRUE(s.keys(std::string(k.x_keys) + " " + MARKER_X_KEY)) << k.x_keys;
    ASSERT_TRUE(s.wait_exit()) << s.log();
    auto theirs = s.read(REPORT_FILE);
    ASSERT_TRUE(theirs.has_value()) << s.log();

    auto diffs = compare_reports(ours.report, *theirs, *allow);
    std::string table = difference_table(diffs);
    std::cout << "pcsim against DOSBox:\n" << table;
    for (auto& d : diffs)
        EXPECT_TRUE(d.allowed) << d.name << ": pcsim [" << d.ours.value_or("(none)") << "] dosbox ["
                               << d.theirs.value_or("(none)") << "]";
}

}  // namespace
