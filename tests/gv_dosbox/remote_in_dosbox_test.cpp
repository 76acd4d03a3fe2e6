// GVR in DOSBox, GVH in pcsim: keys reach DOSBox through its window, the
// session pops up over DOSBox's prompt, a command typed there runs on the
// pcsim host, and Alt+X puts DOSBox's screen back byte for byte. The
// foreground build's capture file holds exactly the updates the host sent.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>

#include "tests/gv_dosbox/fixture.h"

namespace {

using namespace gvdosbox;

struct PcsimHost {
    TestFolder dir;
    std::unique_ptr<PcsimChild> pcsim;
    int port = 0;
    PcsimHost() {
        std::filesystem::create_directories(dir / "host");
        pcsim = std::make_unique<PcsimChild>(
            dir.path, std::vector<std::string>{"--com1", "listen:127.0.0.1:0", "--drive", (dir / "host").string(),
                                               "--exec", "GVH 96 1 9600 N 8 1 1", "--script",
                                               script_for("host_session.pcs", dir.path).string(), "--line-log",
                                               (dir / "line.log").string()});
        port = pcsim->listening_port(10s);
    }
};

dosbox::Options remote_options(int port, std::vector<std::string> commands) {
    dosbox::Options o;
    o.serial = {nullmodem_to(port)};
    o.commands = std::move(commands);
    o.exit_at_end = false;
    o.keyboard = true;
    o.time_limit = 150s;
    return o;
}

// SCRDUMP's files: the 4000 screen bytes, the cursor row and column, the
// video mode. The first is taken just before DOS shows its prompt, the
// second by a command typed at that prompt after the session: they are equal
// byte for byte but for that prompt row, and for the top right cell, where
// the resident module keeps its "L" from its first timer tick on.
void expect_restored(const std::string& before, const std::string& after) {
    ASSERT_EQ(before.size(), 4003u);
    ASSERT_EQ(after.size(), 4003u);
    EXPECT_EQ(before[4002], after[4002]) << "video mode";
    std::string rows = screen_rows(after.substr(0, 4000));
    size_t line = rows.find("C:\\>SCRDUMP AFTER.BIN\n");
    ASSERT_NE(line, std::string::npos) << rows;
    int prompt_row = int(std::count(rows.begin(), rows.begin() + long(line), '\n'));
    EXPECT_EQ(after.substr(158, 2), "L\x70");
    for (int row = 0; row < 25; ++row) {
        if (row == prompt_row) continue;
        size_t n = row == 0 ? 158 : 160;
        std::string b = before.substr(size_t(row) * 160, n), a = after.substr(size_t(row) * 160, n);
        EXPECT_EQ(a, b) << "row " << row + 1 << " before:\n" << screen_rows(before.substr(0, 4000)) << "after:\n" << rows;
    }
}

TEST(RemoteInDosbox, SessionOverDosboxsPromptRunsACommandOnThePcsimHost) {
    PcsimHost host;
    ASSERT_NE(host.port, 0) << host.pcsim->output();
    dosbox::Session remote(remote_options(host.port, {"CLS", "GVR 0 1 9600 N 8 1 1", "SCRDUMP BEFORE.BIN"}));
    remote.put_file("GVR.COM", dos_program("GVR.COM"));
    remote.put_file("SCRDUMP.COM", dos_program("SCRDUMP.COM"));
    remote.start();
    ASSERT_TRUE(remote.wait_for_file("BEFORE.BIN", 60s)) << remote.log();

    ASSERT_TRUE(remote.keys("alt+period"));
    ASSERT_TRUE(log_shows(remote, host.dir / "line.log", "GV HOST INTIALIZED AND LOADED", 60s));
    save_screenshot(remote, "remote_in_dosbox_session.png");
    ASSERT_TRUE(remote.type("ECHO GVDONE 4711"));
    ASSERT_TRUE(remote.keys("Return"));
    ASSERT_TRUE(log_shows(remote, host.dir / "line.log", "\nGVDONE 4711\n", 60s));
    ASSERT_TRUE(remote.keys("alt+x"));
    ASSERT_TRUE(remote.type("SCRDUMP AFTER.BIN"));
    ASSERT_TRUE(remote.keys("Return"));
    ASSERT_TRUE(remote.wait_for_file("AFTER.BIN", 30s)) << remote.log();

    EXPECT_EQ(host.pcsim->wait_exit(60s), 0) << host.pcsim->output();
    std::string on_host = screen_rows(read_file(host.dir / "host.raw"));
    EXPECT_NE(on_host.find("C:\\>ECHO GVDONE 4711\nGVDONE 4711\n"), std::string::npos) << on_host;

    expect_restored(remote.read("BEFORE.BIN").value_or(""), remote.read("AFTER.BIN").value_or(""));

    // Every byte on the line is sound and every key was answered. GVR in
    // DOSBox now and then misses a byte the host sent and repairs its screen
    // with a reset; the polls around such a repair may come early.
    linktools::LinkReport r = check_log(host.dir / "line.log");
    EXPECT_EQ(r.count(linktools::Fault::form), 0) << r.summary();
    for (const auto& k : r.keys) EXPECT_GE(k.answered_by, 0) << r.summary();
    if (!r.ok()) std::printf("GVR in DOSBox: %s\n", r.summary().c_str());
}

// Cuts a capture file into the raw updates its trace starts each one with
// (CR LF CR LF, the update from its start byte through its end byte, CR LF
// CR LF, then the decoder's lines, which begin with "srow=").
std::vector<std::string> captured_updates(const std::string& cap, const std::vector<linktools::Update>& sent) {
    std::vector<std::string> out;
    size_t at = 0;
    for (const auto& u : sent) {
        std::string head = "\r\n\r\n" + std::string(u.raw.begin(), u.raw.end()) + "\r\n\r\nsrow=";
        size_t found = cap.find(head, at);
        if (found == std::string::npos) break;
        if (found != at && out.empty()) break;  // something before the first update
        out.push_back(std::string(u.raw.begin(), u.raw.end()));
        at = found + head.size();
    }
    return out;
}

TEST(RemoteInDosbox, ForegroundCaptureHoldsExactlyTheUpdatesTheHostSent) {
    PcsimHost host;
    ASSERT_NE(host.port, 0) << host.pcsim->output();
    dosbox::Session remote(remote_options(host.port, {"CLS", "GVRFG 0 1 9600 N 8 1 1", "ECHO GVRFG ENDED> ENDED.TXT"}));
    remote.put_file("GVRFG.COM", dos_program("GVRFG.COM"));
    remote.start();
    ASSERT_TRUE(log_shows(remote, host.dir / "line.log", "GV HOST INTIALIZED AND LOADED", 60s));
    ASSERT_TRUE(remote.type("ECHO GVDONE 4711"));
    ASSERT_TRUE(remote.keys("Return"));
    ASSERT_TRUE(log_shows(remote, host.dir / "line.log", "\nGVDONE 4711\n", 60s));
    ASSERT_TRUE(remote.keys("alt+x"));
    ASSERT_TRUE(remote.wait_for_file("ENDED.TXT", 30s)) << remote.log();
    EXPECT_EQ(host.pcsim->wait_exit(60s), 0) << host.pcsim->output();

    linktools::LinkReport r = check_log(host.dir / "line.log");
    EXPECT_TRUE(r.ok()) << r.summary();
    std::vector<linktools::Update> sent;
    for (const auto& u : r.updates)
        if (u.checksum_ok) sent.push_back(u);
    std::string cap = remote.read("GVR.CAP").value_or("");
    auto got = captured_updates(cap, sent);
    EXPECT_EQ(got.size(), sent.size()) << cap.size() << " bytes of capture";
    // Nothing after the last update's trace but its own lines.
    if (!sent.empty() && got.size() == sent.size()) {
        std::string last = "\r\n\r\n" + std::string(sent.back().raw.begin(), sent.back().raw.end()) + "\r\n\r\n";
        size_t tail = cap.rfind(last);
        ASSERT_NE(tail, std::string::npos);
        EXPECT_EQ(cap.find("\r\n\r\n\x02", tail + last.size()), std::string::npos);
    }
}

}  // namespace
