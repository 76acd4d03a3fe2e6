// A foreground build with capture on: GVR.CAP holds exactly the traces of
// the updates painted, run after run.
#include <fstream>
#include <sstream>

#include "tests/e2e/two_pcs.h"

namespace e2e {
namespace {

// The updates the remote received whole (start byte through end byte), in
// order, each with whether its checksum held.
std::vector<std::pair<std::vector<uint8_t>, bool>> received_updates(const std::vector<uint8_t>& rx) {
    // Bytes outside an update are skipped until a start byte. The checksum is the XOR of all bytes
    // from start to end, both included, and follows the end byte.
    std::vector<std::pair<std::vector<uint8_t>, bool>> out;
    size_t i = 0;
    while (i < rx.size()) {
        if (rx[i] != gv::LINK_START) {
            ++i;
            continue;
        }
        std::vector<uint8_t> u;
        uint8_t x = 0;
        while (i < rx.size() && rx[i] != gv::LINK_END) {
            x ^= rx[i];
            u.push_back(rx[i++]);
        }
        // Without both an end byte and a checksum after it the update is incomplete, so it is left
        // out.
        if (i + 1 >= rx.size()) break;
        u.push_back(rx[i++]);
        x ^= gv::LINK_END;
        // Stepping past the checksum keeps it from being taken for the start of another update.
        out.emplace_back(u, rx[i++] == x);
    }
    return out;
}

std::string slurp(const std::filesystem::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

size_t count_of(const std::string& hay, const std::string& needle) {
    size_t n = 0;
    for (size_t at = hay.find(needle); at != std::string::npos; at = hay.find(needle, at + 1)) ++n;
    return n;
}

TEST(Capture, HoldsTheTracesOfThePaintedUpdates) {
    Options o;
    o.run_mode = 0;
    o.capture = 1;
    TwoPcs t(o, "capture");
    t.gvr_runs = 2;
    // The state a run must put back: the keyboard and COM2 interrupt vectors, COM2's modem control
    // and interrupt enable registers, and the interrupt controller's mask.
    struct Saved {
        pc::FarPtr kbd, uart;
        uint8_t mcr, ier, mask;
    } before{}, between{};
    auto save = [&](Saved& s) {
        s = Saved{t.remote.vector(0x09), t.remote.vector(0x0B), t.remote.io().peek(0x2FC), t.remote.io().peek(0x2F9),
                  t.remote.pic().imr()};
    };
    // Both hooks are set before boot so that they are in place when the runs begin.
    t.before_gvr = [&] { save(before); };
    t.between_gvr_runs = [&] { save(between); };
    t.boot();
    // The first run: its session opens at once.
    ASSERT_TRUE(t.wait_agree(5 * SEC));
    t.remote.keyboard().type_text("ab");
    ASSERT_TRUE(t.run_until([&] { return t.remote.video().contains("C>ab") && t.screens_agree(); }, 3 * SEC));
    t.line.arm(FaultyLine::Fault::corrupt_data);  // this update is dropped, so not traced
    t.remote.keyboard().type_text("c");
    ASSERT_TRUE(t.run_until([&] { return t.remote.video().contains("C>abc") && t.screens_agree(); }, 5 * SEC));
    // Proves that the fault really struck, and only once; the count of bad updates below relies on
    // it.
    ASSERT_EQ(t.line.injected, 1);
    t.remote.keyboard().press("alt+x");
    t.run_for(300 * MS);
    // The second run appends.
    ASSERT_TRUE(t.wait_agree(5 * SEC));
    // The new key lands after the "abc" of the first run, so the prompt line must read "abcd".
    t.remote.keyboard().type_text("d");
    ASSERT_TRUE(t.run_until([&] { return t.remote.video().contains("C>abcd") && t.screens_agree(); }, 3 * SEC));
    t.run_for(300 * MS);
    t.remote.keyboard().press("alt+x");
    t.run_for(300 * MS);
    ASSERT_TRUE(t.remote.entry_done());
    EXPECT_EQ(t.gvr_exit, 0);

    // After a foreground run everything GVR touched is as it was.
    for (const Saved* s : {&between}) {
        EXPECT_EQ(s->kbd, before.kbd);
        EXPECT_EQ(s->uart, before.uart);
        EXPECT_EQ(s->mcr, before.mcr);
        EXPECT_EQ(s->ier, before.ier);
        EXPECT_EQ(s->mask, before.mask);
    }
    EXPECT_EQ(t.remote.vector(0x09), before.kbd);
    EXPECT_EQ(t.remote.vector(0x0B), before.uart);

    const std::string cap = slurp(t.remote_c / "GVR.CAP");
    auto updates = received_updates(t.remote_received());
    // Each search starts after the last trace found. That checks the order too, and two identical
    // updates need two traces.
    size_t good = 0, bad = 0, at = 0;
    for (auto& [u, ok] : updates) {
        // A trace holds the update's raw bytes between blank lines, with "srow=" straight after,
        // so a match cannot end partway through an update.
        std::string raw = "\r\n\r\n" + std::string(u.begin(), u.end()) + "\r\n\r\nsrow=";
        size_t found = cap.find(raw, at);
        if (ok) {
            ++good;
            ASSERT_NE(found, std::string::npos) << "update " << good << " missing";
            // The first trace must open the file, with nothing written before it.
            if (good == 1) {
                EXPECT_EQ(found, 0u);
            }
            at = found + raw.size();
        } else {
            ++bad;
            // The corrupted update must not appear anywhere after the last good trace.
            EXPECT_EQ(found, std::string::npos);
        }
    }
    EXPECT_EQ(bad, 1u);
    EXPECT_GE(good, 4u);
    // One count line for each good update also rules out extra traces, which the search above
    // would pass over.
    EXPECT_EQ(count_of(cap, "GS SEEN - message count (micnt) = "), good);
    t.no_faults();
}

}  // namespace
}  // namespace e2e
