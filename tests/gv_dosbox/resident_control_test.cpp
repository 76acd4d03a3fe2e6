// The resident modules' second runs in DOSBox: messages, commands, both
// modules resident side by side, refused starts, and DOSBox's vectors and
// memory blocks after "T" exactly as before the load (read by MEMDUMP).
#include <gtest/gtest.h>

#include <cstdio>

#include "tests/gv_dosbox/fixture.h"

namespace {

using namespace gvdosbox;

// Row 18 of a SCRDUMP file, where the modules write their messages.
std::string message_row(const std::optional<std::string>& dump) {
    if (!dump || dump->size() < 4000) return "<no dump>";
    std::string rows = screen_rows(dump->substr(0, 4000));
    size_t at = 0;
    for (int i = 0; i < 17; ++i) at = rows.find('\n', at) + 1;
    return rows.substr(at, rows.find('\n', at) - at);
}

// The memory control blocks of a MEMDUMP file as text, one a line.
std::string chain_text(const std::string& dump) {
    std::string s;
    for (size_t i = 1024; i + 7 <= dump.size(); i += 7) {
        auto w = [&](size_t at) { return unsigned(uint8_t(dump[at])) | unsigned(uint8_t(dump[at + 1])) << 8; };
        char line[64];
        std::snprintf(line, sizeof line, "%04X %c owner %04X size %04X\n", w(i), dump[i + 2], w(i + 3), w(i + 5));
        s += line;
    }
    return s;
}

void expect_same_memory(const std::optional<std::string>& before, const std::optional<std::string>& after,
                        const char* when) {
    ASSERT_TRUE(before && after) << when;
    ASSERT_GE(before->size(), 1024u);
    ASSERT_GE(after->size(), 1024u);
    for (int v = 0; v < 256; ++v)
        EXPECT_EQ(before->substr(size_t(v) * 4, 4), after->substr(size_t(v) * 4, 4)) << when << ": vector " << std::hex << v;
    EXPECT_EQ(chain_text(*before), chain_text(*after)) << when;
}

TEST(ResidentControlInDosbox, SecondRunsBothModulesAndRefusedStarts) {
    dosbox::Options o;
    o.commands = {
        "CLS", "MEMDUMP M0.BIN",
        "GVH 96 1 9600 N 8 1 1", "SCRDUMP LOADH.BIN",
        "CLS", "GVR 0 2 9600 N 8 1 1", "SCRDUMP LOADR.BIN",
        "CLS", "GVH 96 1 9600 N 8 1 1", "SCRDUMP AGAINH.BIN",
        "CLS", "GVR x", "SCRDUMP XR.BIN",
        "CLS", "GVH", "GVR", "GVH S", "GVH R", "GVR s", "GVR r", "SCRDUMP QUIET.BIN",
        "MEMDUMP M1.BIN",
        // GVR hooked 09h, 13h and 28h after GVH: GVH's first T is refused and
        // leaves it suspended; once GVR has gone, the second T unloads it.
        "GVH Terminate", "MEMDUMP M1B.BIN", "GVR t", "GVH T", "MEMDUMP M2.BIN",
        "CLS", "GVH T", "SCRDUMP FEWH.BIN",
        "CLS", "GVR 0 1 9600 N 8", "SCRDUMP FEWR.BIN",
        "CLS", "GVH 96 1 0 N 8 1 1", "SCRDUMP BAUDH.BIN",
        "CLS", "GVH 8 1 9600 N 8 1 1", "SCRDUMP VECH.BIN",
        "CLS", "GVR 0 1 -5 N 8 1 1", "SCRDUMP BAUDR.BIN",
        "MEMDUMP M3.BIN",
    };
    o.time_limit = 90s;
    dosbox::Session box(o);
    for (const char* p : {"GVH.COM", "GVR.COM", "SCRDUMP.COM", "MEMDUMP.COM"}) box.put_file(p, dos_program(p));
    box.start();
    ASSERT_TRUE(box.wait_exit()) << box.log();

    struct Case {
        const char* dump;
        std::string message;
    } cases[] = {
        {"LOADH.BIN", "** GV HOST INTIALIZED AND LOADED ** Enter 'GVH T' to terminate..."},
        // GVR beside a resident GVH takes it for no copy of its own.
        {"LOADR.BIN", ". GV REMOTE MODULE LOADED . ALT '.' = call it up . 'GVR T' = Terminate.."},
        {"AGAINH.BIN", "** GV HOST ALREADY LOADED ** Enter 'GVH T' to Terminate..."},
        {"XR.BIN", "** GV REMOTE ALREADY LOADED ** Enter 'GVR T' to Terminate..."},
        {"QUIET.BIN", ""},
        {"FEWH.BIN", "** GV HOST ERROR ** Not enough command line parameters... LOAD ABORTED"},
        {"FEWR.BIN", "** GV REMOTE ERROR ** Not enough command line parameters... LOAD ABORTED"},
        {"BAUDH.BIN", "** GV HOST ERROR ** Invalid baud rate... LOAD ABORTED"},
        {"VECH.BIN", "** GV HOST ERROR ** Invalid presence vector... LOAD ABORTED"},
        {"BAUDR.BIN", "** GV REMOTE ERROR ** Invalid baud rate... LOAD ABORTED"},
    };
    for (const auto& c : cases) EXPECT_EQ(message_row(box.read(c.dump)), c.message) << c.dump;

    auto m0 = box.read("M0.BIN"), m1 = box.read("M1.BIN");
    ASSERT_TRUE(m0 && m1);
    // Both resident: each behind a control vector of its own (DOSBox leaves
    // 62h to 65h free; 66h and 67h are its own), and two more blocks.
    EXPECT_NE(m1->substr(0x62 * 4, 4), std::string(4, '\0'));
    EXPECT_NE(m1->substr(0x63 * 4, 4), std::string(4, '\0'));
    EXPECT_NE(m1->substr(0x62 * 4, 4), m1->substr(0x63 * 4, 4));
    EXPECT_NE(chain_text(*m0), chain_text(*m1));
    auto m1b = box.read("M1B.BIN");
    ASSERT_TRUE(m1b);
    EXPECT_EQ(chain_text(*m1b), chain_text(*m1)) << "the refused T freed memory";
    expect_same_memory(m0, box.read("M2.BIN"), "after GVH T and GVR T");
    expect_same_memory(m0, box.read("M3.BIN"), "after the refused starts");
}

// GVH in DOSBox with another resident program loaded after it on its UART's
// vector: "T" is refused without touching a vector or a block, the host says
// why and goes on answering the remote in pcsim, and once the other program
// has gone a second "T" leaves DOSBox as it was before the load.
TEST(ResidentControlInDosbox, RefusedTerminateKeepsTheHostAnswering) {
    TestFolder dir;
    PcsimChild pcsim(dir.path, pcsim_on_line(dir, "remote", "GVR 0 1 9600 N 8 1 1", "refused_unload.pcs"));
    int port = pcsim.listening_port(10s);
    ASSERT_NE(port, 0) << pcsim.output();

    dosbox::Session host(dosbox_on_line(port,
                                        {"MEMDUMP M0.BIN", "GVH 96 1 9600 N 8 1 1", "HOOKTSR C", "MEMDUMP M1.BIN",
                                         "CLS", "GVH T", "MEMDUMP M2.BIN", "SCRDUMP REFUSED.BIN"},
                                        150s));
    for (const char* p : {"GVH.COM", "HOOKTSR.COM", "SCRDUMP.COM", "MEMDUMP.COM"}) host.put_file(p, dos_program(p));
    host.put("UNLOAD.BAT", "HOOKTSR C U\r\nGVH T\r\nMEMDUMP M3.BIN\r\n");
    host.start();

    EXPECT_EQ(pcsim.wait_exit(140s), 0) << pcsim.output() << "\nDOSBox:\n" << host.log();
    EXPECT_TRUE(host.wait_for_file("M3.BIN", 20s)) << host.log();
    host.stop();

    EXPECT_EQ(message_row(host.read("REFUSED.BIN")),
              "** GV HOST STILL LOADED ** A program loaded after it holds its interrupts...");
    auto m0 = host.read("M0.BIN"), m1 = host.read("M1.BIN");
    ASSERT_TRUE(m0 && m1);
    EXPECT_NE(m1->substr(0x0C * 4, 4), m0->substr(0x0C * 4, 4)) << "HOOKTSR took the UART's vector";
    expect_same_memory(m1, host.read("M2.BIN"), "after the refused T");
    expect_same_memory(m0, host.read("M3.BIN"), "after HOOKTSR C U and GVH T");

    // A sound conversation up to the Enter that ran the batch file; the
    // polls after it go to a host that has gone.
    linktools::LinkReport r = check_log(dir / "line.log");
    ASSERT_EQ(r.keys.size(), 7u) << r.summary();
    for (const auto& f : r.faults) EXPECT_GE(f.us, r.keys.back().us) << f.what << "\n" << r.summary();
    EXPECT_GE(r.good_updates(), 2);
}

}  // namespace
