// The host PC keeps its clock and its keyboard while GVH sends updates: the
// timer's and the keyboard's interrupts are served in the middle of an
// update, as they are on a PC with no session open.
#include "tests/e2e/two_pcs.h"

namespace e2e {
namespace {

// Prints numbered lines through DOS, so that the screen scrolls and every
// update is a whole screen, and notes the BIOS tick count and the time at
// its first and last line.
class LinePrinter : public pc::Program {
public:
    static inline int lines = 0;
    static inline bool done = false;
    static inline uint32_t ticks_first = 0, ticks_last = 0;
    static inline pc::Nanos at_first = 0, at_last = 0;

    int main(int, char**) override {
        ticks_first = ticks();
        at_first = machine().now();
        for (int i = 0; i < lines; ++i) {
            char text[64];
            std::snprintf(text, sizeof text, "line %05d of a host program that keeps printing\r\n", i);
            write_text(text);
        }
        ticks_last = ticks();
        at_last = machine().now();
        done = true;
        for (;;) delay(1);
    }
    pc::ImageLayout image() const override { return {}; }

private:
    uint32_t ticks() { return uint32_t(peek(0x40, 0x6C)) | uint32_t(peek(0x40, 0x6E)) << 16; }
    void write_text(const char* text) {
        for (const char* p = text; *p; ++p) {
            pc::Regs r;
            r.ah = 0x02;
            r.dl = uint8_t(*p);
            int86(0x21, r);
        }
    }
};

// Turns a busy loop forever: what the host's own program gets of the CPU.
class Spinner : public pc::Program {
public:
    static inline uint64_t turns = 0;
    int main(int, char**) override {
        for (;;) {
            peekb(0x40, 0x10);
            ++turns;
        }
    }
    pc::ImageLayout image() const override { return {}; }
};

// Ticks the BIOS counted, and the ticks that fell in the same time.
uint32_t ticks_counted() { return LinePrinter::ticks_last - LinePrinter::ticks_first; }
double ticks_due() { return double(LinePrinter::at_last - LinePrinter::at_first) / double(TICK); }

TEST(HostClock, TicksAndKeysAreKeptWhileWholeScreensGoOut) {
    for (int baud : {9600, 115200}) {
        SCOPED_TRACE(baud);
        Options o;
        o.baud = baud;
        TwoPcs t(o, "clock");
        t.host_dos.register_program("PRINTER", [] { return std::make_unique<LinePrinter>(); });
        LinePrinter::lines = baud == 9600 ? 12000 : 16000;
        LinePrinter::done = false;
        t.boot("PROMPT");
        t.open_session();
        t.host_prompt.commands.push_back("PRINTER");
        t.host.keyboard().press("enter");
        ASSERT_TRUE(t.run_until([] { return LinePrinter::done; }, 600 * SEC));
        // The run spans many whole-screen updates, each far longer than a
        // tick; what the two counts may differ by is where the run starts and
        // ends between two ticks.
        EXPECT_GT(ticks_due(), 150);
        EXPECT_NEAR(double(ticks_counted()), ticks_due(), 1.0);
        t.no_faults();
    }
}

TEST(HostClock, HostKeysReachTheBiosBufferInTheMiddleOfAnUpdate) {
    Options o;
    o.baud = 9600;
    TwoPcs t(o, "hostkeys");
    t.host_dos.register_program("PRINTER", [] { return std::make_unique<LinePrinter>(); });
    LinePrinter::lines = 1000000;
    LinePrinter::done = false;
    t.boot("PROMPT");
    t.open_session();
    t.host_prompt.commands.push_back("PRINTER");
    t.host.keyboard().press("enter");
    t.run_for(3 * SEC);  // whole screens on the line from now on

    auto buffered = [&] { return t.host.mem().rd16(0x40, 0x1A) != t.host.mem().rd16(0x40, 0x1C); };
    ASSERT_FALSE(buffered());
    for (int k = 0; k < 5; ++k) {
        // A key at a time, each one some way into a whole-screen update.
        size_t from = t.monitor.entries().size();
        ASSERT_TRUE(t.run_until([&] { return t.remote_received_at(gv::LINK_START, from) >= 0; }, 10 * SEC));
        t.run_for((40 + 23 * k) * MS);
        uint16_t tail = t.host.mem().rd16(0x40, 0x1C);
        pc::Nanos pressed = t.host.now();
        t.host.keyboard().type_text("x");
        ASSERT_TRUE(t.run_until([&] { return t.host.mem().rd16(0x40, 0x1C) != tail; }, 5 * SEC));
        pc::Nanos stored = t.host.now();
        EXPECT_LT(stored - pressed, 20 * MS) << "key " << k;
        // The update was still going out when the key was stored.
        t.run_for(10 * MS);
        int after = 0;
        for (const auto& e : t.monitor.entries())
            if (e.pc == "host" && e.tx && e.at > stored && e.at <= stored + 5 * MS) ++after;
        EXPECT_GT(after, 0) << "key " << k;
    }
    t.no_faults();
}

// A poll that finds nothing changed answers in a few bytes that go out from
// the transmitter's interrupt: the host's own program hardly notices an open
// idle session.
TEST(HostClock, AnIdleSessionCostsTheHostLittle) {
    Options o;
    o.baud = 9600;
    TwoPcs t(o, "idle");
    t.host_dos.register_program("SPINNER", [] { return std::make_unique<Spinner>(); });
    t.boot("SPINNER");
    auto turns_in = [&](pc::Nanos span) {
        uint64_t before = Spinner::turns;
        t.run_for(span);
        return double(Spinner::turns - before);
    };
    const double alone = turns_in(5 * SEC);
    t.open_session();
    t.run_for(SEC);
    size_t from = t.monitor.entries().size();
    const double idle = turns_in(5 * SEC);
    const std::vector<uint8_t> sent = t.remote_sent(from);
    const long polls = std::count(sent.begin(), sent.end(), gv::LINK_POLL);
    EXPECT_GT(polls, 80) << "a poll every tick";
    const double share = 1 - idle / alone;
    std::printf("an idle session at 9600 bps, %ld polls: %.2f%% of the host's time\n", polls, 100 * share);
    EXPECT_LT(share, 0.02);
    t.no_faults();
}

}  // namespace
}  // namespace e2e
