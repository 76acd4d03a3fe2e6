// Ctrl-Break in DOSBox, at the menu and in the middle of the S-register
// listing: vandrel ends through its abort box, and the vectors, the 8259
// mask, COM1's registers and DOS's break checking are as PCSTATE found them
// before vandrel started.
//
// Not run yet: no key sent to DOSBox 0.74 becomes a Ctrl-Break there.
// X turns Ctrl+Pause into the Break key, which DOSBox binds to nothing; its
// Pause key always sends the pause sequence E1 1D 45, never Ctrl-Break's
// E0 46; and its BIOS, which reports an enhanced keyboard, takes
// Ctrl+Scroll Lock for no break either. A key-watching helper saw neither
// the BIOS break mark (0040:0071) nor the 0000h key for any of them. The
// tests stay, ready for a DOSBox that makes the key.
#include <gtest/gtest.h>

#include "tests/vandrel_dosbox/vandrel_box.h"

namespace vandrel_dosbox {
namespace {

// After the abort box: the DOS prompt again, and the state recorded anew.
void expect_put_back(VandrelBox& v) {
    ASSERT_TRUE(v.wait_text("Program Aborted..all vectors restored", 30s)) << v.why();
    ASSERT_TRUE(v.command("PCSTATE AFTER.TXT"));
    ASSERT_TRUE(v.session().wait_for_file("AFTER.TXT", 20s)) << v.session().log();
    auto before = v.session().read("BEFORE.TXT");
    ASSERT_TRUE(before.has_value());
    EXPECT_EQ(v.session().read("AFTER.TXT").value_or(""), *before);
}

TEST(VandrelCtrlBreak, DISABLED_AtTheMenuWithThePortOpen) {
    VandrelBox v({"serial1=modem listenport:0"}, {"PCSTATE BEFORE.TXT", "VANDREL"});
    ASSERT_TRUE(v.start_and_choose_port(2, 1)) << v.why();  // the UART alone: quick, and the port is open
    ASSERT_TRUE(v.answer("Press any key to continue", "Return", 60s)) << v.why();
    ASSERT_TRUE(v.answer("    Hardware tests OK", "Return", 60s)) << v.why();
    ASSERT_TRUE(v.wait_menu()) << v.why();
    ASSERT_TRUE(v.key("ctrl+Pause"));
    expect_put_back(v);
}

TEST(VandrelCtrlBreak, DISABLED_DuringTheSRegisterListing) {
    VandrelBox v({"serial1=modem listenport:0"}, {"PCSTATE BEFORE.TXT", "VANDREL"});
    ASSERT_TRUE(v.start_and_choose_port(2, 0)) << v.why();
    ASSERT_TRUE(v.answer("Press any key to continue", "Return", 120s)) << v.why();
    // A few registers listed, the modem still being asked for the rest.
    ASSERT_TRUE(v.wait_text("Escape Character    Register  2 =", 60s)) << v.why();
    EXPECT_FALSE(v.last().contains("      PRESS ANY KEY TO CONTINUE"));
    ASSERT_TRUE(v.key("ctrl+Pause"));
    expect_put_back(v);
}

}  // namespace
}  // namespace vandrel_dosbox
