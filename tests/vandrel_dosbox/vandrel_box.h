// vandrel in a DOSBox of its own, driven the way a user drives it: keys sent
// to DOSBox's window, the screen read back from pictures of it.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "tests/dosbox/session.h"

namespace vandrel_dosbox {

using namespace std::chrono_literals;
using std::chrono::milliseconds;

class VandrelBox {
public:
    // `serial`: the [serial] lines; `commands`: run before the test types its
    // own (after the glyph chart).
    VandrelBox(std::vector<std::string> serial, std::vector<std::string> commands,
               milliseconds limit = 1200s) {
        dosbox::Options o;
        o.serial = std::move(serial);
        o.keyboard = true;
        o.exit_at_end = false;
        o.time_limit = limit;
        // The cycles a 386 of its day gives; vandrel's pauses are timed on
        // the timer chip, so its pace does not hang on them.
        o.cycles = "fixed 20000";
        session_ = std::make_unique<dosbox::Session>(o);
        for (const char* f : {"VANDREL.COM", "SPROBE.COM", "PCSTATE.COM", "BRKKEY.COM"})
            session_->put_file(f, dosbox::dos_build_dir() / f);
        session_->show_glyph_chart();
        extra_ = std::move(commands);
    }

    // Starts DOSBox, learns its font, runs the commands given; true when all
    // went well.
    bool start() {
        session_->start();
        if (!session_->learn_glyphs(glyphs_)) return fail("the glyph chart never showed");
        for (const auto& c : extra_)
            if (!command(c)) return false;
        return true;
    }
    // Types a DOS command and Enter once DOS waits at its prompt. Keys typed
    // while the command before still runs wait in the BIOS's buffer of 15
    // keys: what does not fit, or what a program ending flushes, is lost.
    bool command(const std::string& c) { return wait_prompt() && type(c) && key("Return"); }
    // Waits until a row starts with the prompt and nothing typed after it:
    // the cursor (read as an underline) or a blank cell. The prompt may come
    // up on a row a program's last box still stands on.
    bool wait_prompt(milliseconds within = 60s) {
        return wait(
                   [](const dosbox::TextScreen& t) {
                       for (int r = 0; r < dosbox::TextScreen::ROWS; ++r) {
                           std::string row = t.row(r);
                           if (row.rfind("C:\\>", 0) == 0 && (row[4] == ' ' || row[4] == '_')) return true;
                       }
                       return false;
                   },
                   within) ||
               fail("waiting for the prompt");
    }

    bool type(const std::string& text) { return session_->type(text) || fail("typing " + text); }
    bool key(const std::string& names) { return session_->keys(names) || fail("key " + names); }

    // Waits until the screen shows `text` somewhere.
    bool wait_text(const std::string& text, milliseconds within = 120s) {
        return wait([&](const dosbox::TextScreen& t) { return t.contains(text); }, within) ||
               fail("waiting for \"" + text + "\"");
    }
    template <class Pred>
    bool wait(Pred pred, milliseconds within) {
        return session_->wait_for_screen(glyphs_, pred, within, &last_);
    }
    // Waits for `text`, then sends `names`.
    bool answer(const std::string& text, const std::string& names = "Return", milliseconds within = 120s) {
        return wait_text(text, within) && key(names);
    }
    // A picture read now.
    dosbox::TextScreen screen() {
        auto p = session_->picture();
        if (p) last_ = glyphs_.read(*p);
        return last_;
    }
    const dosbox::TextScreen& last() const { return last_; }

    dosbox::Session& session() { return *session_; }
    bool fail(const std::string& what) {
        why_ = what + "\n" + last_.text() + "\n" + session_->log();
        return false;
    }
    const std::string& why() const { return why_; }

    // ---- vandrel's common paths ------------------------------------------
    static constexpr const char* MENU_HINT =
        " Select the desired function using arrow keys..Press Return to Continue";
    bool wait_menu(milliseconds within = 300s) {
        return wait([](const dosbox::TextScreen& t) { return t.contains(MENU_HINT) && t.contains("End Program"); },
                    within) ||
               fail("waiting for the menu");
    }
    // Port menu (COM1), speed menu (`speed_row` 0 = 300 ... 5 = 19200) and
    // option box (`option` 0 = the modem, 1 = the UART only).
    bool choose_port(int speed_row, int option) {
        if (!answer(" Use COMM 1 ") || !wait_text("   300 BPS ")) return false;
        for (int i = 0; i < speed_row; ++i)
            if (!key("Down")) return false;
        if (!key("Return") || !wait_text(" Test Modem / Port")) return false;
        for (int i = 0; i < option; ++i)
            if (!key("Down")) return false;
        return key("Return");
    }
    // From the start to the port set-up: start(), the detection screen,
    // then choose_port().
    bool start_and_choose_port(int speed_row, int option) {
        return start() && answer("PRESS ANY KEY TO START TESTING", "Return", 60s) &&
               choose_port(speed_row, option);
    }
    // The item drawn black on grey in the menu bar (row 2).
    static std::string highlighted(const dosbox::TextScreen& t) {
        static const std::pair<int, const char*> items[] = {
            {1, "Log-in"}, {10, "Regs"}, {20, "Carrier"}, {40, "Manual"}, {50, "Setup"}, {60, "End Program"}};
        for (auto [col, name] : items)
            if (t.at(1, col).attribute() == 0x70) return name;
        return "";
    }
    bool choose(const std::string& item) {
        static const char* order[] = {"Log-in", "Regs", "Carrier", "Manual", "Setup", "End Program"};
        // Where the highlight stands: the same item on two pictures in a
        // row, not one taken while the bar is being drawn.
        std::string now, seen;
        wait(
            [&](const dosbox::TextScreen& t) {
                std::string h = highlighted(t);
                bool steady = !h.empty() && h == seen;
                seen = h;
                if (steady) now = h;
                return steady;
            },
            10s);
        int target = -1, at = -1;
        for (int i = 0; i < 6; ++i) {
            if (item == order[i]) target = i;
            if (now == order[i]) at = i;
        }
        if (target < 0 || at < 0) return fail("no menu item " + item + " (at \"" + now + "\")");
        for (int i = at; i < target; ++i)
            if (!key("Right")) return false;
        for (int i = at; i > target; --i)
            if (!key("Left")) return false;
        return (wait([&](const dosbox::TextScreen& t) { return highlighted(t) == item; }, 10s) ||
                fail("highlight on " + item)) &&
               key("Return");
    }

private:
    std::unique_ptr<dosbox::Session> session_;
    std::vector<std::string> extra_;
    dosbox::Glyphs glyphs_;
    dosbox::TextScreen last_;
    std::string why_;
};

}  // namespace vandrel_dosbox
