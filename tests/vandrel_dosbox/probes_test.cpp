// The DOSBox tests' helpers on the simulated PC: the S-register probe
// against the built-in modem whose registers the test can see and against a
// line with no modem on it, and the state record around a change.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <vector>

#include "platform/plugs/hayes_modem.h"
#include "platform/uart8250.h"
#include "tests/support/dos_pc.h"
#include "tests/vandrel_dosbox/pc_state.h"
#include "tests/vandrel_dosbox/sreg_probe.h"

namespace {

struct ProbeRun {
    int exit_code = -1;
    std::string file;
    uint8_t lcr_before = 0, lcr_after = 0, mcr_before = 0, mcr_after = 0;
};

// Runs SPROBE on a PC with `plug` in COM1 (nullptr: nothing plugged).
ProbeRun run_probe(pc::Plug* plug, const std::string& folder) {
    pctest::DosPc rig({}, pc::ComPorts::standard(), folder);
    pc::Machine& m = rig.m;
    rig.com->plug(1, plug);
    register_sreg_probe(rig.dos);
    ProbeRun run;
    bool ended = rig.run([&] {
        // A set-up of its own that the probe must leave as it found it.
        m.io().write(0x3FB, 0x1A);
        m.io().write(0x3FC, 0x08);
        run.lcr_before = m.io().peek(0x3FB);
        run.mcr_before = m.io().peek(0x3FC);
        run.exit_code = rig.dos.exec("SPROBE", "");
        run.lcr_after = m.io().peek(0x3FB);
        run.mcr_after = m.io().peek(0x3FC);
    });
    EXPECT_TRUE(ended) << rig.fault();
    rig.com->plug(1, nullptr);
    std::ifstream in(rig.drive_c() / "SREGS.TXT", std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    run.file = s.str();
    return run;
}

TEST(SRegisterProbe, ListsWhatTheModemHolds) {
    pc::HayesModem modem;
    ProbeRun run = run_probe(&modem, "sprobe_modem");
    EXPECT_EQ(run.exit_code, 0);
    std::string want;
    for (int n = 0; n <= 17; ++n) {
        // S14 holds the echo bit (bit 1), off while the probe asks.
        int v = n == 14 ? (modem.s_register(n) & ~0x02) : modem.s_register(n);
        want += "S" + std::to_string(n) + "=" + std::to_string(v) + "\r\n";
    }
    EXPECT_EQ(run.file, want);
    EXPECT_EQ(run.lcr_after, run.lcr_before);
    EXPECT_EQ(run.mcr_after, run.mcr_before);
}

TEST(SRegisterProbe, NoModemIsSaidSo) {
    ProbeRun run = run_probe(nullptr, "sprobe_none");
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.file, "NO ANSWER\r\n");
    EXPECT_EQ(run.mcr_after, run.mcr_before);
}

TEST(PcState, TwoRecordsDifferOnlyWhereThePcChanged) {
    pctest::DosPc rig({}, pc::ComPorts::standard(), "pcstate_drive");
    pc::Machine& m = rig.m;
    pc::Dos& dos = rig.dos;
    register_pc_state(dos);
    ASSERT_TRUE(rig.run([&] {
        EXPECT_EQ(dos.exec("PCSTATE", " A.TXT"), 0);
        EXPECT_EQ(dos.exec("PCSTATE", " B.TXT"), 0);
        m.io().write(0x21, uint8_t(m.io().peek(0x21) ^ 0x10));  // IRQ4 flipped
        m.io().write(0x3FC, 0x0B);                              // DTR, RTS, OUT2
        EXPECT_EQ(dos.exec("PCSTATE", ""), 0);
    }, 60 * pc::SEC)) << rig.fault();
    auto read = [&](const char* name) {
        std::ifstream in(rig.drive_c() / name, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    };
    std::string a = read("A.TXT"), b = read("B.TXT"), c = read("PCSTATE.TXT");
    EXPECT_EQ(a, b);
    EXPECT_NE(a.find("INT 0C "), std::string::npos) << a;
    EXPECT_NE(a.find("COM1 LCR "), std::string::npos) << a;
    // Only the two lines that hold what changed differ.
    std::istringstream la(a), lc(c);
    std::vector<std::string> changed;
    for (std::string x, y; std::getline(la, x) && std::getline(lc, y);)
        if (x != y) changed.push_back(y);
    ASSERT_EQ(changed.size(), 2u) << c;
    EXPECT_EQ(changed[0].rfind("PIC MASK ", 0), 0u);
    EXPECT_NE(changed[1].find(" MCR 0B"), std::string::npos) << changed[1];
}

}  // namespace
