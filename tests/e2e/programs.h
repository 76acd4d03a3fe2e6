// Ordinary foreground programs for the host PC of the end-to-end tests.
#pragma once
#include <functional>
#include <memory>
#include <random>

#include <deque>
#include <string>

#include "kit/program.h"
#include "platform/dos/dos.h"

namespace e2e {

// A prompt: reads keys through DOS and echoes them, as a command prompt does
// while the user types a line. On Enter it runs the next command the test
// has queued ("GVR S"), as a command interpreter would.
struct PromptStats {
    int keys = 0, extended = 0, ran = 0;
    uint8_t last_key = 0;
    std::deque<std::string> commands;
};

class EchoPrompt : public pc::Program {
public:
    explicit EchoPrompt(PromptStats& stats) : st(stats) {}
    int main(int, char**) override {
        put('C');
        put('>');
        for (;;) {
            pc::Regs r;
            r.ah = 0x08;  // read a key, no echo (DOS idles meanwhile)
            int86(0x21, r);
            uint8_t c = r.al;
            if (c == 0) {  // an extended key: its scan code follows
                r = pc::Regs{};
                r.ah = 0x08;
                int86(0x21, r);
                ++st.extended;
                continue;
            }
            ++st.keys;
            st.last_key = c;
            if (c == '\r') {
                if (!st.commands.empty()) {
                    std::string cmd = st.commands.front();
                    st.commands.pop_front();
                    size_t sp = cmd.find(' ');
                    std::string name = cmd.substr(0, sp);
                    std::string tail = sp == std::string::npos ? "" : cmd.substr(sp);
                    pc::Dos::of(machine())->exec(name, tail);
                    ++st.ran;
                }
                put('\r');
                put('\n');
                put('C');
                put('>');
            } else {
                put(c);
            }
        }
    }
    pc::ImageLayout image() const override { return {}; }
    PromptStats& st;

private:
    void put(uint8_t c) {
        pc::Regs r;
        r.ah = 0x02;
        r.dl = c;
        int86(0x21, r);
    }
};

// A program that rewrites its screen straight in screen memory whenever the
// test hands it a change, and otherwise waits a millisecond at a time.
class ScreenPainter : public pc::Program {
public:
    // The change to make next: gets the program's poke and returns.
    using Change = std::function<void(ScreenPainter&)>;
    static inline Change pending;
    static inline int applied = 0;

    int main(int, char**) override {
        for (;;) {
            if (pending) {
                Change c = std::move(pending);
                pending = nullptr;
                c(*this);
                ++applied;
            }
            delay(1);
        }
    }
    pc::ImageLayout image() const override { return {}; }
    void put(uint16_t off, uint8_t v) { pokeb(0xB800, off, v); }
    uint8_t get(uint16_t off) { return peekb(0xB800, off); }
    void cursor(uint8_t row, uint8_t col) {
        pc::Regs r;
        r.ah = 0x02;
        r.dh = row;
        r.dl = col;
        int86(0x10, r);
    }
};

// Starts one long disk operation when the test says so, then keeps busy
// without calling DOS.
class DiskWork : public pc::Program {
public:
    static inline bool go = false, finished = false;
    int main(int, char**) override {
        while (!go) delay(1);
        pc::Regs r;
        r.ah = 0x02;  // read sectors
        r.al = 1;
        int86(0x13, r);
        finished = true;
        for (;;) delay(1);
    }
    pc::ImageLayout image() const override { return {}; }
};

// Switches the screen to another video mode (320 x 200 in four colours
// unless told) and stays there.
class GraphicsMode : public pc::Program {
public:
    explicit GraphicsMode(uint8_t mode = 0x04) : mode_(mode) {}
    int main(int, char**) override {
        pc::Regs r;
        r.ah = 0x00;
        r.al = mode_;
        int86(0x10, r);
        for (;;) delay(1);
    }
    pc::ImageLayout image() const override { return {}; }

private:
    uint8_t mode_;
};

// Another resident program that hooks the keyboard interrupt after the
// modules; run again with "u", it puts back the vector it found. One copy is
// resident at a time, so that vector is kept for the run that takes it out.
class KeyboardHooker : public pc::Program {
public:
    static inline pc::FarPtr previous;
    int main(int argc, char** argv) override {
        if (argc > 1 && argv[1][0] == 'u') {
            setvect(0x09, previous);
            return 0;
        }
        previous = getvect(0x09);
        setvect(0x09, bind_isr(0x0100, [this](pc::Regs& r) { chain_intr(previous, r); }, "hooker"));
        pc::Regs r;
        r.ax = 0x3100;
        r.dx = 0x40;
        int86(0x21, r);
        return 0;
    }
    pc::ImageLayout image() const override {
        pc::ImageLayout l;
        l.code_paragraphs = 0x10;
        l.data_paragraphs = 0x10;
        return l;
    }
};

}  // namespace e2e
