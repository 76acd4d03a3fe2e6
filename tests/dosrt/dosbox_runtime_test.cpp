// The .COM files on a DOS that is not ours: DOSBox, with its own BIOS, DOS
// and timer. The run-time's primitives are checked against them, and
// GVTITLE's screen is held against the one the simulated PC shows.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "pcsim/programs.h"
#include "platform/dos/cmdline.h"
#include "platform/dos/dos.h"
#include "platform/machine.h"
#include "platform/video.h"
#include "tests/dosbox/session.h"
#include "tests/support/dos_pc.h"
#include "title/gvtitle.h"

namespace {

using namespace std::chrono_literals;

std::map<std::string, long> values_of(const std::string& report) {
    std::map<std::string, long> v;
    std::istringstream in(report);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        auto eq = line.find('=');
        if (eq != std::string::npos) v[line.substr(0, eq)] = std::stol(line.substr(eq + 1));
    }
    return v;
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        out.push_back(line);
    }
    return out;
}

// Command tails as a batch line passes them on (nothing DOS's command line
// would take for a redirection or a batch variable).
const char* const TAILS[] = {
    " 96 1 19200 N 8 1 1",
    "  spaced   out  ",
    " \"two words\" three",
    " say\"one \"two",
    " a\\\"b c\\\\\"d e\"",
    " back\\slash\\",
    " \"\"",
};

TEST(DosRunTime, PrimitivesAgreeWithDosboxsBiosAndDos) {
    dosbox::Options o;
    o.commands = {"@ECHO OFF", "RTCHECK CHECK RT.TXT"};
    for (size_t i = 0; i < std::size(TAILS); ++i)
        o.commands.push_back("RTCHECK ARGS A" + std::to_string(i) + ".TXT" + TAILS[i]);
    o.time_limit = 60s;
    dosbox::Session s(o);
    s.put_file("RTCHECK.COM", dosbox::dos_build_dir() / "RTCHECK.COM");
    s.start();
    ASSERT_TRUE(s.wait_exit()) << s.log();
    auto report = s.read("RT.TXT");
    ASSERT_TRUE(report.has_value()) << s.log();
    auto v = values_of(*report);
    SCOPED_TRACE(*report);

    // int86: results in registers, carry and zero flags, segment registers.
    EXPECT_GE(v["dos_major"], 3);
    EXPECT_EQ(v["open_missing_cf"], 1);
    EXPECT_EQ(v["open_missing_ax"], 2) << "file not found";
    EXPECT_EQ(v["create_cf"], 0);
    EXPECT_EQ(v["create_handle_ok"], 1);
    EXPECT_EQ(v["delete_cf"], 0);
    EXPECT_EQ(v["getvect08_matches_table"], 1);
    EXPECT_EQ(v["key_check_zf"], 1);
    EXPECT_EQ(v["video_mode"], 3);
    EXPECT_EQ(v["video_columns"], 80);
    EXPECT_EQ(v["memory_kb"], 640);
    EXPECT_EQ(v["own_ax"], 0x4321);
    EXPECT_EQ(v["own_es"], 0x1234);
    EXPECT_EQ(v["own_si"], 0x5678);
    EXPECT_EQ(v["own_cf"], 1);
    EXPECT_EQ(v["own_zf"], 1);
    EXPECT_EQ(v["own_if_after"], 1);

    EXPECT_EQ(v["setvect_getvect_round_trip"], 1);
    EXPECT_EQ(v["setvect_in_table"], 1);
    EXPECT_EQ(v["setvect_restored"], 1);

    // chain_intr: DOS answers through our hook, flags and all.
    EXPECT_EQ(v["chain_dos_major"], v["dos_major"]);
    EXPECT_EQ(v["chain_open_missing_cf"], 1);
    EXPECT_EQ(v["chain_open_missing_ax"], 2);
    EXPECT_EQ(v["chain_calls"], 2);
    // Flags a handler leaves alone come back as they went in (a bit for each
    // combination of carry and zero), through int86 and for code that an
    // interrupt with a chaining handler interrupted.
    EXPECT_EQ(v["int86_flags_kept"], 0xF);
    EXPECT_EQ(v["chained_flags_kept"], 0xF);
    EXPECT_EQ(v["chaining_calls"], 4);
    EXPECT_EQ(v["if_after_chaining"], 1);

    // The tick: 18.2 a second within 5% over 2 s, and delay() within 10%.
    EXPECT_GE(v["ticks_in_2000ms"], 35);
    EXPECT_LE(v["ticks_in_2000ms"], 38);
    EXPECT_NEAR(v["ticks_in_2000ms"], v["bios_ticks_in_2000ms"], 1);
    EXPECT_GE(v["bios_ticks_in_4x500ms"], 33) << "4 x delay(500) is 36.4 ticks";
    EXPECT_LE(v["bios_ticks_in_4x500ms"], 40);

    // Stacks: a tick in main's own code stays on main's stack above the
    // image; one that finds a foreign stack moves to the interrupt stack; an
    // interrupt nested in that handler stays on it, further down.
    EXPECT_GT(v["main_stack_sp"], v["image_end"]);
    EXPECT_EQ(v["foreign_seen_ss_is_foreign"], 1);
    EXPECT_GT(v["foreign_own_sp"], v["isr_stack_bottom"]);
    EXPECT_LT(v["foreign_own_sp"], v["isr_stack_top"]);
    EXPECT_EQ(v["nested_seen_ss_is_ours"], 1);
    EXPECT_LT(v["nested_own_sp"], v["foreign_own_sp"]);
    EXPECT_GT(v["nested_own_sp"], v["isr_stack_bottom"]);
    // A handler there that calls out to code on yet another stack keeps its
    // frames: the interrupt that finds that stack moves below them.
    EXPECT_EQ(v["callout_depth"], 2);
    EXPECT_EQ(v["callout_outer_ss_foreign"], 1);
    EXPECT_EQ(v["callout_inner_ss_foreign"], 1);
    EXPECT_LT(v["callout_outer_sp"], v["isr_stack_top"]);
    EXPECT_LT(v["callout_inner_sp"], v["callout_outer_sp"] - 64);
    EXPECT_GT(v["callout_inner_sp"], v["isr_stack_bottom"]);
    EXPECT_EQ(v["isr_entry_sp_restored"], 1);
    EXPECT_LT(v["task_sp"], v["task_stack_top"]);
    EXPECT_GT(v["task_sp"], v["task_stack_top"] - 64);
    EXPECT_EQ(v["back_on_main_stack"], 1);
    EXPECT_EQ(v["if_after_run_on_stack"], 1);
    EXPECT_EQ(v["compare_faults"], 0) << "word compares, each length and place of a difference";
    EXPECT_EQ(v["canaries_intact"], 1);
    EXPECT_EQ(v["overflow_noticed"], 1) << "a stack run past its end is seen";

    // argv: argv[0] is the program's path; the rest as the simulated DOS splits.
    for (size_t i = 0; i < std::size(TAILS); ++i) {
        std::string file = "A" + std::to_string(i) + ".TXT";
        auto got = s.read(file);
        ASSERT_TRUE(got.has_value()) << file;
        auto l = lines_of(*got);
        std::vector<std::string> expected = {"C:\\RTCHECK.COM", "ARGS", file};
        for (auto& a : pc::dos::split_command_tail(TAILS[i])) expected.push_back(a);
        ASSERT_FALSE(l.empty());
        EXPECT_EQ(l[0], "argc=" + std::to_string(expected.size())) << "tail [" << TAILS[i] << "]";
        EXPECT_EQ(std::vector<std::string>(l.begin() + 1, l.end()), expected) << "tail [" << TAILS[i] << "]";
    }
}

struct ScreenState {
    std::array<uint8_t, 4000> cells{};
    int row = -1, col = -1, mode = -1;
};

ScreenState gvtitle_on_the_simulated_pc(pc::Adapter adapter) {
    pc::Machine::Config cfg;
    cfg.adapter = adapter;
    pctest::DosPc rig(cfg, std::nullopt, "gvtitle_compare_c");
    pc::Machine& m = rig.m;
    register_gvtitle(rig.dos);
    EXPECT_EQ(rig.exec("GVTITLE", "", 3600 * pc::SEC), 0) << rig.fault();
    ScreenState s;
    s.cells = m.video().raw();
    s.row = m.video().cursor_row();
    s.col = m.video().cursor_col();
    s.mode = m.video().mode();
    return s;
}

ScreenState gvtitle_in_dosbox(const std::string& machine) {
    dosbox::Options o;
    o.machine = machine;
    // With echo off nothing comes between the program's end and the dump.
    o.commands = {"@ECHO OFF", "GVTITLE", "SCRDUMP TITLE.DMP"};
    o.time_limit = 30s;
    dosbox::Session s(o);
    s.put_file("GVTITLE.COM", dosbox::dos_build_dir() / "GVTITLE.COM");
    s.put_file("SCRDUMP.COM", dosbox::dos_build_dir() / "SCRDUMP.COM");
    s.start();
    EXPECT_TRUE(s.wait_exit()) << s.log();
    ScreenState st;
    auto dump = s.read("TITLE.DMP");
    EXPECT_TRUE(dump.has_value()) << s.log();
    if (!dump || dump->size() != 4003) {
        ADD_FAILURE() << "screen dump of " << (dump ? dump->size() : 0) << " bytes";
        return st;
    }
    std::copy(dump->begin(), dump->begin() + 4000, st.cells.begin());
    st.row = uint8_t((*dump)[4000]);
    st.col = uint8_t((*dump)[4001]);
    st.mode = uint8_t((*dump)[4002]);
    return st;
}

void expect_same_screen(const ScreenState& dosbox, const ScreenState& ours) {
    EXPECT_EQ(dosbox.mode, ours.mode);
    EXPECT_EQ(dosbox.row, ours.row);
    EXPECT_EQ(dosbox.col, ours.col);
    int differing = 0;
    for (size_t i = 0; i < dosbox.cells.size(); ++i)
        if (dosbox.cells[i] != ours.cells[i] && differing++ < 8)
            ADD_FAILURE() << "row " << i / 160 << " column " << i % 160 / 2 << (i % 2 ? " attribute" : " character")
                          << ": DOSBox " << int(dosbox.cells[i]) << ", ours " << int(ours.cells[i]);
    EXPECT_EQ(differing, 0);
}

TEST(DosRunTime, GvtitleShowsInDosboxWhatItShowsOnTheSimulatedPc) {
    SCOPED_TRACE("colour");
    ScreenState ours = gvtitle_on_the_simulated_pc(pc::Adapter::colour);
    EXPECT_EQ(ours.mode, 3);
    expect_same_screen(gvtitle_in_dosbox("svga_s3"), ours);
}

TEST(DosRunTime, GvtitleShowsInDosboxWhatItShowsOnTheSimulatedPcInMonochrome) {
    // DOSBox's Hercules card is text mode 7 at B000h, as our monochrome adapter.
    ScreenState ours = gvtitle_on_the_simulated_pc(pc::Adapter::mono);
    EXPECT_EQ(ours.mode, 7);
    expect_same_screen(gvtitle_in_dosbox("hercules"), ours);
}

}  // namespace
