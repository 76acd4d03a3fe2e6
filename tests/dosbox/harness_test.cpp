// The harness proven on DOSBox's own commands: a batch that writes files, keys
// typed at its prompt on two private displays at once, a file read only once
// DOSBox has closed it, and the time limit ending a run that never stops by
// itself.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <cerrno>

#include "tests/dosbox/session.h"

namespace {

using namespace std::chrono_literals;

bool gone(pid_t pid) { return pid > 0 && kill(pid, 0) != 0 && errno == ESRCH; }

// A run on a display of its own that waits at its prompt for keys.
dosbox::Options at_the_prompt() {
    dosbox::Options o;
    o.exit_at_end = false;
    o.keyboard = true;
    o.time_limit = 60s;
    return o;
}

TEST(DosboxHarness, RunsABatchAndReadsItsFilesBack) {
    dosbox::Options o;
    o.commands = {"TYPE IN.TXT > OUT.TXT", "MD SUB", "DIR > C:\\SUB\\DIR.TXT"};
    o.time_limit = 30s;
    dosbox::Session s(o);
    s.put("IN.TXT", "from the host\r\n");
    s.start();
    ASSERT_TRUE(s.wait_exit()) << s.log();
    EXPECT_EQ(s.read("out.txt").value_or("<none>"), "from the host\r\n");
    auto dir = s.read("SUB\\DIR.TXT");
    ASSERT_TRUE(dir.has_value()) << s.log();
    EXPECT_NE(dir->find("IN       TXT"), std::string::npos) << *dir;
    EXPECT_NE(dir->find("SUB"), std::string::npos) << *dir;
    EXPECT_FALSE(s.read("NONE.TXT").has_value());
}

TEST(DosboxHarness, TheTimeLimitEndsARunThatNeverExits) {
    dosbox::Options o;
    o.exit_at_end = false;  // DOSBox waits at its prompt for ever
    o.time_limit = 3s;
    dosbox::Session s(o);
    s.start();
    pid_t pid = s.pid();
    auto before = dosbox::Clock::now();
    EXPECT_FALSE(s.wait_exit());
    EXPECT_GE(dosbox::Clock::now() - before, 2s);
    EXPECT_TRUE(gone(pid));
}

TEST(DosboxHarness, ReadsTheScreenBackCellByCell) {
    dosbox::Session s(at_the_prompt());
    s.show_glyph_chart();
    s.start();
    dosbox::Glyphs glyphs;
    ASSERT_TRUE(s.learn_glyphs(glyphs)) << s.log();
    // Every printable glyph of the font is told apart.
    EXPECT_GE(glyphs.size(), 220u);
    auto first = s.picture();
    ASSERT_TRUE(first.has_value());
    // A picture taken while TYPE was still showing the chart is no chart.
    EXPECT_TRUE(dosbox::Glyphs::shows_chart(*first));
    dosbox::Picture partial = *first;
    size_t cut = size_t(partial.width) * size_t(partial.height / dosbox::TextScreen::ROWS) *
                 size_t(glyphs.chart_row() + 6) * 3;
    std::fill(partial.rgb.begin() + std::ptrdiff_t(cut), partial.rgb.end(), uint8_t(0));
    EXPECT_FALSE(dosbox::Glyphs::shows_chart(partial));
    dosbox::TextScreen chart = glyphs.read(*first);
    std::string expected = dosbox::glyph_chart();
    for (int r = 0; r < 7; ++r) {
        std::string want = expected.substr(size_t(r) * 34, 32);
        for (char& c : want) c = (c == '\xFF' || c == '\xDB') ? ' ' : c;  // one colour: blank
        EXPECT_EQ(chart.row(glyphs.chart_row() + r).substr(0, 32), want) << "row " << r;
        EXPECT_EQ(chart.at(glyphs.chart_row() + r, 5).attribute(), 0x07);
    }

    ASSERT_TRUE(s.type("cls"));
    ASSERT_TRUE(s.keys("Return"));
    ASSERT_TRUE(s.type("echo Hello, screen"));
    ASSERT_TRUE(s.keys("Return"));
    dosbox::TextScreen t;
    auto echoed = [](const dosbox::TextScreen& x) {
        for (int r = 0; r + 1 < dosbox::TextScreen::ROWS; ++r)
            if (x.row(r).rfind("C:\\>echo Hello, screen ", 0) == 0 &&
                x.row(r + 1).rfind("Hello, screen ", 0) == 0)
                return true;
        return false;
    };
    ASSERT_TRUE(s.wait_for_screen(glyphs, echoed, 20s, &t)) << t.text();
    EXPECT_EQ(t.unknown_cells(), 0) << t.text();
}

TEST(DosboxHarness, AFileIsReadyOnlyOnceDosboxHasClosedIt) {
    dosbox::Session s(at_the_prompt());
    s.start();
    // The redirection keeps OUT.TXT open, what TYPE has written still in
    // DOSBox's buffer, until Ctrl-Z ends the input.
    ASSERT_TRUE(s.type("TYPE CON > OUT.TXT"));
    ASSERT_TRUE(s.keys("Return"));
    ASSERT_TRUE(s.type("line one"));
    ASSERT_TRUE(s.keys("Return"));
    ASSERT_TRUE(s.wait_for([&] { return s.read("OUT.TXT").has_value(); }, 20s)) << s.log();
    EXPECT_FALSE(s.wait_for_file("OUT.TXT", 2s)) << s.read("OUT.TXT").value_or("");
    ASSERT_TRUE(s.keys("ctrl+z Return"));
    ASSERT_TRUE(s.wait_for_file("OUT.TXT", 20s)) << s.log();
    EXPECT_EQ(s.read("OUT.TXT").value_or("<none>").substr(0, 8), "line one");
}

TEST(DosboxHarness, KeysReachEachRunsOwnDosboxOnItsOwnDisplay) {
    dosbox::Session a(at_the_prompt()), b(at_the_prompt());
    a.start();
    b.start();
    ASSERT_NE(a.display()->name(), b.display()->name());
    ASSERT_TRUE(a.type("ECHO first\\one> C:\\KEYS.TXT"));
    ASSERT_TRUE(b.type("ECHO second> KEYS.TXT"));
    ASSERT_TRUE(a.keys("Return"));
    ASSERT_TRUE(b.keys("Return"));
    ASSERT_TRUE(a.wait_for_file("KEYS.TXT", 20s)) << a.log();
    ASSERT_TRUE(b.wait_for_file("KEYS.TXT", 20s)) << b.log();
    EXPECT_EQ(a.read("KEYS.TXT").value_or(""), "first\\one\r\n");
    EXPECT_EQ(b.read("KEYS.TXT").value_or(""), "second\r\n");

    pid_t xa = a.display()->server_pid();
    ASSERT_TRUE(a.type("exit"));
    ASSERT_TRUE(a.keys("Return"));
    EXPECT_TRUE(a.wait_exit()) << a.log();
    pid_t db = b.pid(), xb = b.display()->server_pid();
    a.stop();
    b.stop();
    EXPECT_TRUE(gone(xa));
    EXPECT_TRUE(gone(db));
    EXPECT_TRUE(gone(xb));
}

}  // namespace
