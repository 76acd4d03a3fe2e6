// vandrel in DOSBox against DOSBox's own soft modem (serial1=modem): the
// whole set-up at 2400 bps, the register view with the S-register listing,
// the manual terminal and End Program, followed on the screen as it runs.
#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "tests/vandrel_dosbox/vandrel_box.h"

namespace vandrel_dosbox {
namespace {

// "S7=30" lines as SPROBE writes them.
std::map<int, int> probe_values(const std::string& text) {
    std::map<int, int> v;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        int n = 0, value = 0;
        if (std::sscanf(line.c_str(), "S%d=%d", &n, &value) == 2) v[n] = value;
    }
    return v;
}

// The value vandrel shows at the end of each "Register nn = vvv" line of its
// listing box, by register number.
std::map<int, int> listed_values(const dosbox::TextScreen& t) {
    std::map<int, int> v;
    for (int r = 0; r < dosbox::TextScreen::ROWS; ++r) {
        std::string row = t.row(r);
        size_t at = row.find("Register ", 40);  // right of the register panels
        if (at == std::string::npos) continue;
        int n = 0, value = 0;
        if (std::sscanf(row.c_str() + at, "Register %d = %d", &n, &value) == 2) v[n] = value;
    }
    return v;
}

TEST(VandrelSoftModem, SetUpRegistersListingManualModeAndEnd) {
    VandrelBox v({"serial1=modem listenport:0"}, {"SPROBE", "VANDREL"});
    ASSERT_TRUE(v.start()) << v.why();

    // Start and port log-in: COM1 is in the BIOS table, COM2 is not there.
    ASSERT_TRUE(v.wait_text("PRESS ANY KEY TO START TESTING", 60s)) << v.why();
    EXPECT_TRUE(v.last().contains("COMM 1   Port 3f8")) << v.last().text();
    EXPECT_TRUE(v.last().contains("Comm 2 Not Found")) << v.last().text();
    EXPECT_TRUE(v.last().contains(" Total Comm ports  =1")) << v.last().text();
    ASSERT_TRUE(v.key("Return"));

    // Set-up at 2400 bps with the modem tests.
    ASSERT_TRUE(v.choose_port(2, 0)) << v.why();
    ASSERT_TRUE(v.wait_text("Setting Port 1 , Port address 3F8 to baud rate 2400", 20s)) << v.why();
    ASSERT_TRUE(v.wait_text("Modem Microprocessor Command Bus Active", 60s)) << v.why();
    // Its ATI0 answers OK without a speed: vandrel takes it for a modem it
    // cannot identify, and goes on with the set-up string.
    ASSERT_TRUE(v.wait_text("Software Reset Initiated", 60s)) << v.why();
    ASSERT_TRUE(v.wait_text("Modem Microprocessor ON-LINE", 120s)) << v.why();
    dosbox::TextScreen checks = v.last();
    EXPECT_TRUE(checks.contains("Modem Microprocessor Accepts Setup Commands")) << checks.text();
    EXPECT_FALSE(checks.contains("Modem ID reports")) << checks.text();
    ASSERT_TRUE(v.answer("Press any key to continue", "Return", 30s)) << v.why();

    // The first set-up ends in the register view: the panels and the listing.
    ASSERT_TRUE(v.wait_text("      PRESS ANY KEY TO CONTINUE", 120s)) << v.why();
    dosbox::TextScreen regs = v.last();
    for (const char* panel : {"Line Control Register", "Line Status Register", "Modem Control Register",
                              "Modem Status Register", "Interrupt ID Register", "Interrupt Enable Register",
                              "Interrupt Mask Register", "S - Register Values"})
        EXPECT_TRUE(regs.contains(panel)) << panel << "\n" << regs.text();
    auto probed = probe_values(v.session().read("SREGS.TXT").value_or(""));
    ASSERT_EQ(probed.size(), 18u) << v.session().read("SREGS.TXT").value_or("no SREGS.TXT");
    EXPECT_EQ(listed_values(regs), probed) << regs.text();
    ASSERT_TRUE(v.key("Return"));

    // The register view again, from the menu.
    ASSERT_TRUE(v.wait_menu()) << v.why();
    ASSERT_TRUE(v.choose("Regs")) << v.why();
    ASSERT_TRUE(v.wait_text("      PRESS ANY KEY TO CONTINUE", 120s)) << v.why();
    EXPECT_EQ(listed_values(v.last()), probed) << v.last().text();
    ASSERT_TRUE(v.key("Return"));

    // Manual mode: a command typed, the modem's echo and answer shown.
    ASSERT_TRUE(v.wait_menu()) << v.why();
    ASSERT_TRUE(v.choose("Manual")) << v.why();
    ASSERT_TRUE(v.wait_text("[ Interactive Mode ]", 20s)) << v.why();
    ASSERT_TRUE(v.type("ATS2?"));
    ASSERT_TRUE(v.key("Return"));
    ASSERT_TRUE(v.wait([](const dosbox::TextScreen& t) { return t.contains("ATS2?") && t.contains("OK"); },
                       20s))
        << v.last().text();
    EXPECT_TRUE(v.last().contains("043")) << v.last().text();
    ASSERT_TRUE(v.key("alt+x"));

    // End Program.
    ASSERT_TRUE(v.wait_menu()) << v.why();
    ASSERT_TRUE(v.choose("End Program")) << v.why();
    ASSERT_TRUE(v.wait_text("Thank you for using the Vandrel", 20s)) << v.why();
}

}  // namespace
}  // namespace vandrel_dosbox
