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
        pcsim = std::make_unique<PcsimChild>(dir.path,
                                             pcsim_on_line(dir, "host", "GVH 96 1 9600 N 8 1 1", "host_session.pcs"));
        port = pcsim->listening_port(10s);
    }
};

dosbox::Options remote_options(int port, std::vector<std::string> commands) {
    dosbox::Options o = dosbox_on_line(port, std::move(commands), 150s);
    o.keyboard = true;
    // Slow enough that a whole picture on the line (a second at 9600 bps)
    // never fills the remote's queue of 15 keys.
    o.key_delay_ms = 150;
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
    ASSERT_TRUE(wait_quiet(remote, host.dir / "line.log", 30s));
    ASSERT_TRUE(type_line(remote, host.dir / "line.log", "ECHO GVDONE 4711", "\nGVDONE 4711\n", 30s));
    ASSERT_TRUE(remote.keys("alt+x"));
    ASSERT_TRUE(remote.type("SCRDUMP AFTER.BIN"));
    ASSERT_TRUE(remote.keys("Return"));
    ASSERT_TRUE(remote.wait_for_file("AFTER.BIN", 30s)) << remote.log();

    EXPECT_EQ(host.pcsim->wait_exit(60s), 0) << host.pcsim->output();
    std::string on_host = screen_rows(read_file(host.dir / "host.raw"));
    EXPECT_NE(on_host.find("C:\\>ECHO GVDONE 4711\nGVDONE 4711\n"), std::string::npos) << on_host;

    expect_restored(remote.read("BEFORE.BIN").value_or(""), remote.read("AFTER.BIN").value_or(""));

    // Every byte on the line is sound, every poll came while the host was
    // free, and every key was answered.
    linktools::LinkReport r = check_log(host.dir / "line.log");
    EXPECT_TRUE(r.ok()) << r.summary();
}

// The updates of a capture file, in order: each trace starts with CR LF
// CR LF, the update from its start byte through its end byte, CR LF CR LF,
// then the decoder's lines, which begin with "srow=". Returns which of the
// updates sent were found, and whether the file holds anything else of the
// kind.
struct Captured {
    std::vector<size_t> found;  // indexes into the updates sent
    bool stray = false;
};
Captured captured_updates(const std::string& cap, const std::vector<linktools::Update>& sent) {
    Captured c;
    size_t at = 0;
    for (size_t i = 0; i < sent.size(); ++i) {
        std::string head = "\r\n\r\n" + std::string(sent[i].raw.begin(), sent[i].raw.end()) + "\r\n\r\nsrow=";
        if (cap.compare(at, head.size(), head) != 0) {
            size_t next = cap.find(head, at);
            // An update may be missing, but nothing may stand in its place.
            if (next == std::string::npos) continue;
            if (cap.find("\r\n\r\n\x02", at) < next) c.stray = true;
            at = next;
        }
        c.found.push_back(i);
        at += head.size();
        size_t end = cap.find("\r\n\r\n\x02", at);
        at = end == std::string::npos ? cap.size() : end;
    }
    if (at != cap.size()) c.stray = true;
    return c;
}

TEST(RemoteInDosbox, ForegroundCaptureHoldsExactlyTheUpdatesTheHostSent) {
    PcsimHost host;
    ASSERT_NE(host.port, 0) << host.pcsim->output();
    dosbox::Session remote(remote_options(host.port, {"CLS", "GVRFG 0 1 9600 N 8 1 1", "ECHO GVRFG ENDED> ENDED.TXT"}));
    remote.put_file("GVRFG.COM", dos_program("GVRFG.COM"));
    remote.start();
    ASSERT_TRUE(log_shows(remote, host.dir / "line.log", "GV HOST INTIALIZED AND LOADED", 60s));
    ASSERT_TRUE(wait_quiet(remote, host.dir / "line.log", 30s));
    ASSERT_TRUE(type_line(remote, host.dir / "line.log", "ECHO GVDONE 4711", "\nGVDONE 4711\n", 30s));
    ASSERT_TRUE(remote.keys("alt+x"));
    ASSERT_TRUE(remote.wait_for_file("ENDED.TXT", 30s)) << remote.log();
    EXPECT_EQ(host.pcsim->wait_exit(60s), 0) << host.pcsim->output();

    linktools::LinkReport r = check_log(host.dir / "line.log");
    EXPECT_TRUE(r.ok()) << r.summary();
    std::vector<linktools::Update> sent;
    for (const auto& u : r.updates)
        if (u.checksum_ok) sent.push_back(u);
    std::string cap = remote.read("GVR.CAP").value_or("");
    Captured c = captured_updates(cap, sent);
    EXPECT_FALSE(c.stray) << cap.size() << " bytes of capture";
    // An update GVR in DOSBox did not receive whole fails its checksum and is
    // not captured. One that carried cells brings a repair, a reset besides
    // the session's first; one that carried none (only the cursor) needs
    // none. Every other update the host sent is there, in order.
    size_t missing = sent.size() - c.found.size(), missing_cells = 0;
    for (size_t i = 0, f = 0; i < sent.size(); ++i) {
        if (f < c.found.size() && c.found[f] == i) ++f;
        else if (sent[i].headers > 0) ++missing_cells;
    }
    EXPECT_LE(missing_cells, size_t(std::max(0, r.resets - 1))) << r.summary();
    EXPECT_GE(c.found.size(), 3u);
    if (missing) std::printf("GVR in DOSBox missed %zu of %zu updates\n", missing, sent.size());
}

}  // namespace
