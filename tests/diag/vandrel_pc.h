// One simulated PC with DOS, vandrel registered and a plug in COM1, driven
// the way a user drives it: keys typed, the screen read by row and column.
#pragma once
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "pcsim/programs.h"
#include "platform/bios.h"
#include "platform/com_ports.h"
#include "platform/dos/dos.h"
#include "platform/keyboard.h"
#include "platform/machine.h"
#include "platform/video.h"
#include "tests/support/dos_pc.h"

namespace diag_test {

using pc::MS;
using pc::Nanos;
using pc::SEC;

// What the PC had before vandrel ran, for checking that it was put back.
struct SystemState {
    pc::FarPtr vec0b, vec0c, vec23;
    uint8_t pic_mask = 0;
    uint8_t mcr = 0, ier = 0;
    bool break_checking = false;
    bool operator==(const SystemState&) const = default;
};

class VandrelPc {
public:
    // `com1`: what is plugged into COM1 (kept alive by the caller), nullptr
    // for nothing. `cfg`: which UARTs the PC has.
    explicit VandrelPc(pc::Plug* com1, pc::ComPorts::Config cfg = pc::ComPorts::standard())
        : pc_({}, cfg), m(pc_.m), dos_(pc_.dos), com_(*pc_.com) {
        register_vandrel(dos_);
        if (com_.uart(1)) {
            com_.plug(1, com1);
            com_.uart(1)->add_tap([this](Nanos at, bool tx, uint8_t b) {
                if (tx) sent.push_back({at, b});
            });
        }
    }
    ~VandrelPc() {
        if (com_.uart(1)) com_.plug(1, nullptr);
    }

private:
    pctest::DosPc pc_;

public:
    pc::Machine& m;

    // Starts VANDREL with `tail` as its command line. `before` runs on the
    // PC first (to set the 8259 mask, the break state...).
    void start(const std::string& tail = "", std::function<void()> before = {}) {
        m.start([this, tail, before] {
            if (before) before();
            before_ = snapshot();
            exit_code = dos_.exec("VANDREL", tail.empty() ? "" : " " + tail);
            after_ = snapshot();
            finished = true;
        });
    }
    int exit_code = -1;
    bool finished = false;
    const SystemState& state_before() const { return before_; }
    const SystemState& state_after() const { return after_; }

    // ---- time --------------------------------------------------------
    static constexpr Nanos STEP = 5 * MS;
    // How often the waits below look at the screen; a benchmark looks less
    // often, so that it measures the PC rather than the looking.
    Nanos step = STEP;
    bool run_until(const std::function<bool()>& pred, Nanos limit) {
        Nanos end = m.now() + limit;
        while (!pred()) {
            if (m.now() >= end || !m.faults().empty()) return false;
            m.run_until(m.now() + step);
        }
        return true;
    }
    void run_for(Nanos d) { m.run_until(m.now() + d); }
    // Runs until the screen shows `text` (within one row).
    bool wait_text(const std::string& text, Nanos limit = 120 * SEC) {
        return run_until([&] { return shows(text); }, limit);
    }
    bool wait_gone(const std::string& text, Nanos limit = 120 * SEC) {
        return run_until([&] { return !shows(text); }, limit);
    }
    bool wait_finished(Nanos limit = 120 * SEC) {
        return run_until([&] { return finished; }, limit);
    }
    // Runs until every key typed so far has been taken by the program.
    bool wait_keys_taken(Nanos limit = 10 * SEC) {
        return run_until([&] { return m.keyboard().idle() && !m.bios().key_available(); }, limit);
    }

    // ---- keys ----------------------------------------------------------
    void press(const std::string& chord, int times = 1) {
        for (int i = 0; i < times; ++i)
            if (!m.keyboard().press(chord)) fail("unknown key " + chord);
    }
    void type(const std::string& text) { m.keyboard().type_text(text); }
    // Waits for `text`, then presses `chord` and waits until it is taken.
    bool answer(const std::string& text, const std::string& chord = "enter",
                Nanos limit = 120 * SEC) {
        if (!wait_text(text, limit)) return fail("waiting for \"" + text + "\"");
        press(chord);
        return wait_keys_taken() || fail("key " + chord + " not taken");
    }
    // Sends the keys and waits until the program has taken them.
    bool keys(const std::string& chord, int times = 1) {
        press(chord, times);
        return wait_keys_taken() || fail("key " + chord + " not taken");
    }

    // Why the last step failed, with the screen as it was then.
    const std::string& why() const { return why_; }
    bool fail(const std::string& what) {
        why_ = what + "\n" + dump();
        return false;
    }

    // ---- the screen (1-based rows and columns, raw code page 437) ------------
    // Looked at every few milliseconds of a long run, while the screen
    // changes far less often: the answer for an unchanged screen is kept.
    bool shows(const std::string& text) const {
        const uint16_t seg = (m_video().mode() & 0x7F) == 7 ? 0xB000 : 0xB800;
        const uint8_t* screen = m.mem().data() + pc::Memory::linear(seg, 0);
        if (seen_valid_ && text == seen_text_ && std::memcmp(screen, seen_screen_.data(), seen_screen_.size()) == 0)
            return seen_answer_;
        // Texts waited for often start with a run of blanks, which a screen
        // is full of: look for the rest, then check the blanks before it.
        const size_t lead = std::min(text.find_first_not_of(' '), text.size());
        const std::string_view rest = std::string_view(text).substr(lead);
        bool found = false;
        for (int r = 0; r < 25 && !found; ++r) {
            char line[80];
            for (int c = 0; c < 80; ++c) line[c] = char(screen[r * 160 + c * 2]);
            std::string_view row(line, sizeof line);
            for (size_t at = row.find(rest, lead); at != std::string_view::npos && !found; at = row.find(rest, at + 1))
                found = row.substr(at - lead, lead).find_first_not_of(' ') == std::string_view::npos;
        }
        std::memcpy(seen_screen_.data(), screen, seen_screen_.size());
        seen_text_ = text;
        seen_answer_ = found;
        seen_valid_ = true;
        return found;
    }
    std::string text(int r, int c, int len) const {
        std::string s;
        for (int i = c; i < c + len && i <= 80; ++i) s += char(m_video().char_at(r - 1, i - 1));
        return s;
    }
    std::string row(int r) const { return text(r, 1, 80); }
    std::string trimmed(int r) const {
        std::string s = row(r);
        s.erase(s.find_last_not_of(' ') + 1);
        return s;
    }
    uint8_t attr(int r, int c) const { return m_video().attr_at(r - 1, c - 1); }
    std::string dump() const {
        std::string s;
        for (int r = 1; r <= 25; ++r) {
            char head[8];
            snprintf(head, sizeof head, "%2d|", r);
            s += head + row(r) + "|\n";
        }
        return s;
    }

    // ---- the line --------------------------------------------------------
    std::vector<std::pair<Nanos, uint8_t>> sent;  // bytes COM1 sent
    std::string sent_text(size_t from = 0) const {
        std::string s;
        for (size_t i = from; i < sent.size(); ++i) s += char(sent[i].second);
        return s;
    }
    pc::Uart8250& uart() { return *com_.uart(1); }
    pc::Dos& dos() { return dos_; }
    pc::ComPorts& com() { return com_; }

    // ---- the common paths through the program -----------------------------
    static constexpr const char* MENU_HINT =
        " Select the desired function using arrow keys..Press Return to Continue";
    bool at_menu() const { return shows(MENU_HINT) && shows("End Program"); }
    bool wait_menu(Nanos limit = 300 * SEC) {
        return run_until([&] { return at_menu(); }, limit) || fail("waiting for the menu");
    }
    // From the detection screen through the port menu (COM1), the speed menu
    // (`speed_row` 0 = 300 ... 5 = 19200) and the option box (`option` 0 =
    // test the modem, 1 = the UART only, 2 = return to the menu).
    bool choose_port(int speed_row, int option) {
        return answer(" Use COMM 1 ") && wait_text("   300 BPS ") &&
               (speed_row == 0 || keys("down", speed_row)) && keys("enter") &&
               wait_text(" Test Modem / Port") && (option == 0 || keys("down", option)) &&
               keys("enter");
    }
    // Start-up to the menu with a modem that answers: the first set-up ends
    // in the register view with the S-register listing.
    bool start_with_modem(int speed_row = 2) {
        start();
        return answer("PRESS ANY KEY TO START TESTING") && choose_port(speed_row, 0) &&
               answer("Press any key to continue", "enter", 300 * SEC) &&
               answer("      PRESS ANY KEY TO CONTINUE", "enter", 300 * SEC) && wait_menu();
    }
    // Start-up to the menu with the port set up for the UART alone; the
    // plug must raise CTS or DSR so that the register check passes.
    bool start_uart_only(int speed_row = 2) {
        start();
        return answer("PRESS ANY KEY TO START TESTING") && choose_port(speed_row, 1) &&
               answer("Press any key to continue", "enter", 300 * SEC) &&
               answer("    Hardware tests OK", "enter", 300 * SEC) && wait_menu();
    }
    // Moves the highlight from where it is to `item` and chooses it.
    bool choose(const std::string& item) {
        static const char* order[] = {"Log-in", "Regs", "Carrier", "Manual", "Setup", "End Program"};
        int target = -1, at = -1;
        for (int i = 0; i < 6; ++i) {
            if (item == order[i]) target = i;
            if (highlighted() == order[i]) at = i;
        }
        if (target < 0 || at < 0) return fail("no menu item " + item);
        int moves = target - at;
        if (moves != 0 && !keys(moves < 0 ? "left" : "right", moves < 0 ? -moves : moves)) return false;
        return keys("enter");
    }
    // The menu item drawn black on grey.
    std::string highlighted() const {
        static const std::pair<int, const char*> items[] = {
            {1, "Log-in"}, {10, "Regs"}, {20, "Carrier"}, {40, "Manual"}, {50, "Setup"}, {60, "End Program"}};
        for (auto [col, name] : items)
            if (attr(2, col + 1) == 0x70) return name;
        return "";
    }

private:
    const pc::Video& m_video() const { return const_cast<pc::Machine&>(m).video(); }
    SystemState snapshot() {
        SystemState s;
        s.vec0b = m.vector(0x0B);
        s.vec0c = m.vector(0x0C);
        s.vec23 = m.vector(0x23);
        s.pic_mask = m.io().peek(0x21);
        if (com_.uart(1)) {
            s.mcr = com_.uart(1)->peek(pc::Uart8250::MCR);
            s.ier = com_.uart(1)->peek(pc::Uart8250::IER);
        }
        s.break_checking = dos_.break_checking();
        return s;
    }

    pc::Dos& dos_;
    pc::ComPorts& com_;
    SystemState before_, after_;
    std::string why_;
    mutable std::array<uint8_t, 4000> seen_screen_{};
    mutable std::string seen_text_;
    mutable bool seen_answer_ = false, seen_valid_ = false;
};

}  // namespace diag_test
