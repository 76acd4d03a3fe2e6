// What the simulated PC buys a developer who tests serial software: vandrel's
// whole flow (start, set-up at 2400 bps with its register view and
// S-register listing, the register view again from the menu, one carrier
// pass, End Program) on the simulated PC with the built-in 2400 bps modem,
// then in DOSBox against its soft modem, each timed on the wall clock, and
// the ratio of the two.
//
//   build/bench/vandrel_dosbox/bench_vandrel_dosbox
#include <chrono>
#include <cstdio>

#include "platform/plugs/hayes_modem.h"
#include "tests/diag/vandrel_pc.h"
#include "tests/vandrel_dosbox/vandrel_box.h"

namespace {

using Clock = std::chrono::steady_clock;
double seconds_since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

bool simulated_flow(diag_test::VandrelPc& v) {
    using diag_test::SEC;
    return v.start_with_modem() && v.choose("Regs") &&
           v.answer("      PRESS ANY KEY TO CONTINUE", "enter", 300 * SEC) && v.wait_menu() &&
           v.choose("Carrier") && v.answer("    Or PRESS ESC to ABORT from this test Now ") &&
           v.answer("  Test Value ? [1-254] :", "enter") && v.wait_menu(600 * SEC) &&
           v.choose("End Program") && v.wait_finished(10 * SEC) && v.exit_code == 0;
}

bool dosbox_flow(vandrel_dosbox::VandrelBox& v, std::string& summary) {
    using namespace std::chrono_literals;
    if (!(v.start_and_choose_port(2, 0) &&
          v.answer("Press any key to continue", "Return", 300s) &&
          v.answer("      PRESS ANY KEY TO CONTINUE", "Return", 300s) && v.wait_menu() && v.choose("Regs") &&
          v.answer("      PRESS ANY KEY TO CONTINUE", "Return", 300s) && v.wait_menu() &&
          v.choose("Carrier") && v.answer("    Or PRESS ESC to ABORT from this test Now ", "Return", 30s) &&
          v.wait_text("  Test Value ? [1-254] :", 30s) && v.key("Return")))
        return false;
    // The pass ends with its summary on the bottom row, then the menu.
    if (!v.wait([](const dosbox::TextScreen& t) {
            return t.contains("You had a total of") || t.contains("Modem Carrier Test passed");
        }, 600s))
        return v.fail("waiting for the carrier summary");
    summary = v.last().row(24);
    return v.wait_menu() && v.choose("End Program") && v.wait_text("Thank you for using the Vandrel", 30s);
}

}  // namespace

int main() {
    auto t0 = Clock::now();
    pc::HayesModem modem;
    diag_test::VandrelPc sim(&modem);
    bool sim_ok = simulated_flow(sim);
    double sim_real = seconds_since(t0);
    double sim_virtual = double(sim.m.now()) / double(diag_test::SEC);
    if (!sim_ok) {
        std::fprintf(stderr, "simulated PC: %s\n", sim.why().c_str());
        return 1;
    }
    std::printf("simulated PC: %.2f s real for %.1f s of PC time\n", sim_real, sim_virtual);

    vandrel_dosbox::VandrelBox box({"serial1=modem listenport:0"}, {"VANDREL"}, std::chrono::seconds(1200));
    std::string summary;
    auto t1 = Clock::now();
    bool box_ok = dosbox_flow(box, summary);
    double box_real = seconds_since(t1);
    if (!box_ok) {
        std::fprintf(stderr, "DOSBox: %s\n", box.why().c_str());
        return 1;
    }
    std::printf("DOSBox:       %.2f s real (carrier pass: %s)\n", box_real, summary.c_str());
    std::printf("ratio DOSBox / simulated PC: %.0f\n", box_real / sim_real);
    return 0;
}
