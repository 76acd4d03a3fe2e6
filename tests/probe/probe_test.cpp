// The probe on our simulated PC: a complete report, the same bytes on every
// run, the keyboard as an AT BIOS reads a 101-key keyboard, and a mono PC
// differing from a colour one only where the adapter does.
#include <gtest/gtest.h>

#include <set>

#include "tests/probe/compare.h"
#include "tests/probe/probe_runs.h"
#include "tests/probe/program/keys.h"

namespace {

using namespace probe;

// Returns the first line of that name. The "(missing)" text keeps an absent line apart from one
// with an empty value and shows up readably in a failed comparison.
std::string value_of(const std::string& report, const std::string& name) {
    for (auto& l : report_lines(report))
        if (l.name == name) return l.value;
    return "(missing)";
}

TEST(ProbeInPcsim, ReportIsCompleteAndTheSameOnEveryRun) {
    // Separate folders keep the second run from finding the files the first one left.
    ScratchFolder a, b;
    PcsimRun first = run_probe_in_pcsim(a.path), second = run_probe_in_pcsim(b.path);
    ASSERT_EQ(first.status, 0) << first.errors;
    ASSERT_EQ(second.status, 0) << second.errors;
    // Machine faults are added to errors but leave the status alone, so a status of 0 does not
    // cover them.
    EXPECT_EQ(first.errors, "");
    EXPECT_EQ(first.report, second.report);

    // A multiset keeps repeats, so the counts below catch a line written twice as well as one left
    // out.
    std::multiset<std::string> names;
    for (auto& l : report_lines(first.report)) names.insert(l.name);
    for (const char* n : {"bda.0010 equipment", "bda.0050 cursors", "int12 memory kb", "int10.08 at 5,5",
                          "screen row 25", "screen checksum", "keys 01h with none", "keys shift after 01h",
                          "int1A.00 matches 0040:006C", "timer ticks in 2 s", "uart divisor",
                          "mcb chain ends with Z", "psp.0050", "env program name"})
        EXPECT_EQ(names.count(n), 1u) << n;
    EXPECT_EQ(names.count("report"), 0u) << "cut short";
    // One argc line per argument run; a tail added to ARG_TAILS raises the expected count by
    // itself.
    EXPECT_EQ(names.count("args argc"), ARG_TAILS.size());
    for (const ProbeKey& k : PROBE_KEYS)
        for (const char* pass : {"keys 00h ", "keys 11h/10h ", "keys 01h/10h "})
            EXPECT_EQ(names.count(pass + std::string(k.chord)), 1u) << pass << k.chord;

    EXPECT_EQ(value_of(first.report, "int1A.00 matches 0040:006C"), "yes");
    // The PC timer ticks about 18.2 times a second, so two seconds hold about 36.4 ticks: 36 or 37
    // whole ones.
    EXPECT_EQ(value_of(first.report, "timer ticks in 2 s"), "36-37");
    EXPECT_EQ(value_of(first.report, "mcb chain ends with Z"), "yes");
    // The UART divides 115200 by this value: 115200 / 9600 = 12, which is 000C in hex.
    EXPECT_EQ(value_of(first.report, "uart divisor"), "000C") << "9600 bps from int 14h";
    EXPECT_EQ(value_of(first.report, "int10.08 at 5,5"), "2C2A");
}

// Each row gives one chord's expected result in the three read passes. A value is a scan code byte
// followed by a character byte, so 1E61 is scan code 1E with 'a'; "-" stands for a key that pass
// did not return. Where two values are joined by a slash, the peek comes first and the read
// second. For "up" the old functions turn 48E0 into 4800, while the enhanced ones keep the E0.
TEST(ProbeInPcsim, KeysAsAnAtBiosReadsA101KeyKeyboard) {
    ScratchFolder d;
    PcsimRun run = run_probe_in_pcsim(d.path);
    ASSERT_EQ(run.status, 0) << run.errors;
    // The old read drops what only the enhanced one returns; the old peek
    // drops it too, so the enhanced read after it never sees it either.
    struct {
        const char* chord;
        const char* old_read;
        const char* enhanced;
        const char* old_peek;
    } cases[] = {
        {"a", "1E61", "1E61/1E61", "1E61/1E61"},
        {"f11", "-", "8500/8500", "-"},
        {"f12", "-", "8600/8600", "-"},
        {"shift+f12", "-", "8800/8800", "-"},
        {"alt+.", "-", "3400/3400", "-"},
        {"ctrl+alt+.", "-", "3400/3400", "-"},
        {"alt+backspace", "-", "0E00/0E00", "-"},
        {"ctrl+up", "-", "8DE0/8DE0", "-"},
        {"kp5", "-", "4C00/4C00", "-"},
        {"up", "4800", "48E0/48E0", "4800/48E0"},
        {"kpenter", "1C0D", "E00D/E00D", "1C0D/E00D"},
        {"kpslash", "352F", "E02F/E02F", "352F/E02F"},
        {"alt+x", "2D00", "2D00/2D00", "2D00/2D00"},
    };
    // The line name is the pass's prefix plus the chord, so a chord used here must also be in
    // PROBE_KEYS or its value reads "(missing)".
    for (auto& c : cases) {
        EXPECT_EQ(value_of(run.report, std::string("keys 00h ") + c.chord), c.old_read) << c.chord;
        EXPECT_EQ(value_of(run.report, std::string("keys 11h/10h ") + c.chord), c.enhanced) << c.chord;
        EXPECT_EQ(value_of(run.report, std::string("keys 01h/10h ") + c.chord), c.old_peek) << c.chord;
    }
    EXPECT_EQ(value_of(run.report, "bda.0096 keyboard mode"), "10") << "a 101-key keyboard";
}

// The colour run takes the place of ours and the mono run that of theirs, so in a failure table
// "pcsim" labels colour and "dosbox" labels mono.
TEST(ProbeInPcsim, AMonoPcDiffersOnlyWhereTheAdapterDoes) {
    ScratchFolder c, m;
    PcsimRun colour = run_probe_in_pcsim(c.path), mono = run_probe_in_pcsim(m.path, {"--mono"});
    ASSERT_EQ(colour.status, 0) << colour.errors;
    ASSERT_EQ(mono.status, 0) << mono.errors;
    // A mono adapter has no 40-column mode: the probe skips that part there.
    std::string err;
    // The wildcard covers names that begin with "mode 1"; "int10.0F mode 1" begins differently and
    // needs its own entry. The AGREES word must be valid to parse, but the comparison does not
    // look at it.
    auto allow = parse_allow_list("mode 1* | both | no 40 columns on a mono adapter\n"
                                  "int10.0F mode 1 | both | the same\n"
                                  "video 40 columns | both | the same\n",
                                  err);
    ASSERT_TRUE(allow.has_value()) << err;
    auto diffs = compare_reports(colour.report, mono.report, *allow);
    std::set<std::string> got;
    size_t skipped = 0;
    for (auto& d : diffs) {
        if (d.allowed) ++skipped;
        else got.insert(d.name);
    }
    // The exact count also notices a 40-column line added to or dropped from the probe, which the
    // wildcard alone would let pass.
    EXPECT_EQ(skipped, 31u) << "the 40-column lines on one side, the note on the other";
    std::set<std::string> want = {"bda.0010 equipment", "int11 equipment", "bda.0049 video mode",
                                  "bda.0060 cursor shape", "bda.0063 crtc port", "bda.0085 character height",
                                  "int10.0F before", "int10.03 before", "int10.0F after mode set",
                                  "int10.03 after mode set"};
    // Set equality works both ways: an unexpected difference fails, and so does an expected one
    // that no longer appears.
    EXPECT_EQ(got, want) << difference_table(diffs);
}

}  // namespace
