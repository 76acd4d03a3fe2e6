// GVH resident in DOSBox, gvremote in a terminal on the other end of a pty
// that DOSBox opens as its serial port: the host's screen in the terminal row
// for row, DIR typed there and run in DOSBox, and F3 recalling it as
// DOSBox's prompt expects of that key.
#include <gtest/gtest.h>

#include <regex>
#include <thread>

#include "tests/gv_dosbox/fixture.h"
#include "tests/pcsim/test_util.h"

namespace {

using namespace gvdosbox;
using pcsim_test::Tmux;

// The first 25 rows of a terminal's text.
std::string rows_of(const std::string& screen, size_t count) {
    std::string out;
    size_t pos = 0;
    for (size_t i = 0; i < count && pos < screen.size(); ++i) {
        size_t nl = screen.find('\n', pos);
        if (nl == std::string::npos) nl = screen.size();
        out += screen.substr(pos, nl - pos) + "\n";
        pos = nl + 1;
    }
    return out;
}

TEST(GvremoteInDosbox, HostsScreenAndKeysOverAPty) {
    if (!pcsim_test::have_tool("tmux")) GTEST_SKIP() << "tmux is not installed";
    TestFolder dir;
    Tmux t;
    ASSERT_TRUE(t.start("r"));
    ASSERT_TRUE(t.wait_for("ready:", 10, "r"));
    t.keys("'" + std::string(GVREMOTE_BINARY) + " pty 9600; echo gvremote-ended-$?' Enter", "r");
    std::smatch m;
    std::string screen;
    for (int i = 0; i < 300; ++i) {
        screen = t.screen("r");
        if (std::regex_search(screen, m, std::regex(R"(pty /dev/(pts/\d+) connected)"))) break;
        std::this_thread::sleep_for(100ms);
    }
    ASSERT_FALSE(m.empty()) << screen;
    const std::string pts = m[1].str();

    dosbox::Options o;
    o.serial = {"serial1=directserial realport:" + pts};
    o.commands = {"GVH 96 1 9600 N 8 1 1"};
    o.exit_at_end = false;
    o.time_limit = 150s;
    dosbox::Session host(o);
    host.put_file("GVH.COM", dos_program("GVH.COM"));
    host.put_file("SCRDUMP.COM", dos_program("SCRDUMP.COM"));
    host.put("GVMARK.TXT", "a file for DIR to list\r\n");
    host.start();
    ASSERT_TRUE(t.wait_for("GV HOST INTIALIZED", 60, "r")) << t.screen("r") << "\nDOSBox:\n" << host.log();

    // Typed at a person's pace: the session's key queue holds 15.
    auto type = [&](const std::string& text, const std::string& shows) {
        for (char c : text) {
            t.keys(c == ' ' ? std::string("Space") : "'" + std::string(1, c) + "'", "r");
            std::this_thread::sleep_for(120ms);
        }
        t.keys("Enter", "r");
        return t.wait_for(shows, 30, "r");
    };
    ASSERT_TRUE(type("dir", "GVMARK   TXT")) << t.screen("r");
    // F3 gives the last line back at DOSBox's prompt.
    ASSERT_TRUE(t.wait_for("Bytes free", 20, "r")) << t.screen("r");
    t.keys("F3", "r");
    ASSERT_TRUE(t.wait_for("C:\\>dir\n\nC:\\>dir", 20, "r") || t.wait_for("Bytes free.\n\nC:\\>dir", 1, "r"))
        << t.screen("r");
    t.keys("Enter", "r");
    auto listings = [&] {
        std::string s = t.screen("r");
        size_t n = 0;
        for (size_t i = 0; (i = s.find("Directory of C:", i)) != std::string::npos; ++i) ++n;
        return n;
    };
    for (int i = 0; i < 200 && listings() < 2; ++i) std::this_thread::sleep_for(100ms);
    EXPECT_EQ(listings(), 2u) << t.screen("r");

    // DOSBox writes its own screen to a file; the terminal shows the same,
    // row for row (SCRDUMP's line and the prompt after it included: the
    // dump is read once the prompt is back, and cut to the rows it has).
    ASSERT_TRUE(type("cls", "C:\\>"));
    // The next line once the screen is clear: typed while the host is still
    // busy with the clearing, its keys would pile up in the session's queue.
    for (int i = 0; i < 200 && listings() > 0; ++i) std::this_thread::sleep_for(100ms);
    ASSERT_EQ(listings(), 0u) << t.screen("r");
    ASSERT_TRUE(type("scrdump s.raw", "C:\\>scrdump s.raw"));
    ASSERT_TRUE(host.wait_for_file("S.RAW", 20s));
    std::string dumped = screen_rows(host.read("S.RAW").value_or(""));
    // The dump was taken before DOS printed its next prompt.
    size_t line_end = dumped.find("C:\\>scrdump s.raw\n");
    ASSERT_NE(line_end, std::string::npos) << dumped;
    line_end += std::string("C:\\>scrdump s.raw\n").size();
    // The terminal shows those rows once the updates carrying them have
    // come over the line.
    std::string shown;
    host.wait_for([&] {
        shown = rows_of(t.screen("r"), 25);
        return shown.compare(0, line_end, dumped, 0, line_end) == 0;
    }, 20s, 100ms);
    EXPECT_EQ(shown.substr(0, line_end), dumped.substr(0, line_end)) << shown << "\n----\n" << dumped;

    t.keys("C-]", "r");
    t.keys("q", "r");
    EXPECT_TRUE(t.wait_for("gvremote-ended-0", 10, "r")) << t.screen("r");
    host.stop();
}

}  // namespace
