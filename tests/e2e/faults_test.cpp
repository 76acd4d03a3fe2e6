// Faults on the line from the host: the remote screen comes right again by
// itself, no key goes out twice, and nothing crashes.
#include "tests/e2e/two_pcs.h"

namespace e2e {
namespace {

using Fault = FaultyLine::Fault;

// One byte of an answer spoilt or lost, or of a request lost: nothing tells
// the host, so the remote asks again by itself, over what it shows. The
// screens agree within the hold's time limit (the longest a loss takes to
// show) and one update, and no key goes out twice.
TEST(LineFaults, EachEndsInAgreementWithoutTheUser) {
    enum class Trigger { typing, ctrl_r, reopening };
    struct Case {
        const char* name;
        Fault fault;
        Trigger trigger = Trigger::typing;
    };
    const std::vector<Case> cases = {
        {"dropped data byte", Fault::drop_data},
        {"corrupted data byte", Fault::corrupt_data},
        {"lost hold byte", Fault::drop_hold},
        {"lost start byte", Fault::drop_start},
        {"lost hold and start bytes", Fault::drop_hold_and_start},
        {"lost end byte", Fault::drop_end},
        {"lost checksum byte", Fault::drop_checksum},
        {"lost release byte", Fault::drop_release},
        {"hold turned into a start", Fault::corrupt_hold},
        {"lost poll", Fault::drop_poll},
        {"lost reset request of a Ctrl-R", Fault::drop_reset, Trigger::ctrl_r},
        {"lost reset request of an opening", Fault::drop_reset, Trigger::reopening},
    };
    const pc::Nanos limit = gvr::Session::POLL_WAIT_TICKS * TICK + 1 * SEC;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TwoPcs t(Options{}, "faults");
        t.boot();
        t.open_session();
        t.remote.keyboard().type_text("ab");
        ASSERT_TRUE(t.run_until([&] { return t.remote.video().contains("C>ab"); }, 3 * SEC));
        t.run_for(300 * MS);
        if (c.trigger == Trigger::reopening) {
            t.remote.keyboard().press("alt+x");
            t.run_for(300 * MS);
        }
        t.line.arm(c.fault);
        switch (c.trigger) {
        case Trigger::typing: t.remote.keyboard().type_text("cd"); break;
        case Trigger::ctrl_r: t.remote.keyboard().press("ctrl+r"); break;
        case Trigger::reopening: t.remote.keyboard().press("alt+."); break;
        }
        ASSERT_TRUE(t.run_until([&] { return t.line.injected == 1; }, 3 * SEC));
        const bool typed = c.trigger == Trigger::typing;
        EXPECT_TRUE(t.run_until(
            [&] { return t.remote.video().contains(typed ? "C>abcd" : "C>ab") && t.screens_agree(); }, limit));
        EXPECT_EQ(t.host_prompt.keys, typed ? 4 : 2);
        EXPECT_EQ(packets_text(t.remote_sent()), typed ? "abcd" : "ab");
        t.no_faults();
    }
}

TEST(LineFaults, CtrlRRecoversAtOnce) {
    TwoPcs t(Options{}, "ctrlr");
    t.boot();
    t.open_session();
    t.line.arm(Fault::drop_release);
    t.remote.keyboard().type_text("x");
    ASSERT_TRUE(t.run_until([&] { return t.line.injected == 1; }, 3 * SEC));
    t.run_for(100 * MS);
    t.remote.keyboard().press("ctrl+r");
    // Well inside the hold's own time limit.
    ASSERT_TRUE(t.run_until([&] { return t.remote.video().contains("C>x") && t.screens_agree(); }, 1 * SEC));
    t.no_faults();
}

}  // namespace
}  // namespace e2e

namespace e2e {
namespace {

// How much of the host's screen the remote shows, sampled once a second for
// two minutes while the line spoils a fraction of the host's bytes and the
// host rewrites a row every second.
struct Agreement {
    double mean = 0, lowest = 1;
};

double cells_agreeing(TwoPcs& t) {
    auto h = t.host.video().raw();
    auto r = t.remote.video().raw();
    int equal = 0, cells = 0;
    for (int off = 0; off < 4000; off += 2) {
        if (off == 158) continue;  // the remote's corner indicator
        ++cells;
        if (r[off] == gv::link_unescape(gv::link_escape(h[off])) &&
            r[off + 1] == gv::link_unescape(gv::link_escape(h[off + 1])))
            ++equal;
    }
    return double(equal) / cells;
}

// Row `row` of the host's screen as a listing's line number `n`.
void listing_row(ScreenPainter& p, int row, int n) {
    static const char words[] = "COMMAND  COM  DIR  COPY  TYPE  AUTOEXEC BAT  CONFIG SYS  README TXT  ";
    char text[80];
    unsigned number = unsigned(n) % 10000;
    for (int col = 3; col >= 0; --col, number /= 10) text[col] = char('0' + number % 10);
    text[4] = ' ';
    for (int col = 5; col < 80; ++col) text[col] = words[(col + n * 7) % (sizeof words - 1)];
    uint8_t attr = n % 3 == 0 ? 0x0F : 0x07;
    for (int col = 0; col < 80; ++col) {
        p.put(uint16_t(row * 160 + col * 2), uint8_t(text[col]));
        p.put(uint16_t(row * 160 + col * 2 + 1), attr);
    }
}

Agreement on_noisy_line(uint16_t repair, double fraction, uint32_t seed) {
    Options o;
    o.baud = 19200;
    o.poll_interval = 2;
    o.auto_repair = repair;
    TwoPcs t(o, "noisy");
    t.boot("PAINTER");
    ScreenPainter::pending = [](ScreenPainter& p) {
        for (int row = 0; row < 25; ++row) listing_row(p, row, row);
    };
    // The session opens on a clean line; the noise starts once its first picture is in.
    t.open_session();
    t.line.noise(fraction, seed);
    Agreement a;
    const int samples = 120;
    for (int s = 0; s < samples; ++s) {
        // A row changes on the second; the screens are compared half a second on.
        int n = 25 + s;
        ScreenPainter::pending = [n](ScreenPainter& p) { listing_row(p, n % 25, n); };
        t.run_for(SEC / 2);
        double f = cells_agreeing(t);
        a.mean += f / samples;
        a.lowest = std::min(a.lowest, f);
        t.run_for(SEC / 2);
    }
    t.no_faults();
    return a;
}

TEST(NoisyLine, PacedRepairNeverStarvesTheScreen) {
    const double fractions[] = {0.0002, 0.002, 0.01};
    const uint16_t repairs[] = {gvr::REPAIR_NONE, gvr::REPAIR_CLEAR, gvr::REPAIR_PACED};
    const char* names[] = {"none", "clear at once", "paced"};
    // The worst moment of one noise pattern is a matter of luck (which
    // bytes of which whole picture it hits): the figures are averaged over
    // a few patterns.
    const uint32_t seeds[] = {20261218, 1, 2};
    for (double f : fractions) {
        Agreement got[3];
        for (int i = 0; i < 3; ++i) {
            got[i] = Agreement{0, 0};
            for (uint32_t seed : seeds) {
                Agreement a = on_noisy_line(repairs[i], f, seed);
                got[i].mean += a.mean / std::size(seeds);
                got[i].lowest += a.lowest / std::size(seeds);
            }
            std::printf("%6.2f%% %-14s mean %.4f lowest %.4f\n", f * 100, names[i], got[i].mean, got[i].lowest);
        }
        SCOPED_TRACE(f);
        double best = std::max({got[0].mean, got[1].mean, got[2].mean});
        EXPECT_GE(got[2].mean, best - 0.005);
        EXPECT_GE(got[2].lowest, got[1].lowest);
        // Where clearing first starves the screen, the paced repair never lets it go near blank.
        if (f >= 0.01) {
            EXPECT_GT(got[2].lowest, got[1].lowest + 0.1);
        }
    }
}

}  // namespace
}  // namespace e2e
