// Ctrl-Break in DOSBox, at the menu and in the middle of the S-register
// listing: vandrel ends through its abort box, and the vectors, the 8259
// mask, COM1's registers and DOS's break checking are as PCSTATE found them
// before vandrel started.
//
// DOSBox's BIOS turns no key into a Ctrl-Break: X makes Ctrl+Pause its
// Break key, which DOSBox binds to nothing, DOSBox leaves its own Ctrl+Pause
// "not handled", and it takes Ctrl+Scroll Lock for Scroll Lock alone. So
// BRKKEY, loaded before the "before" state is recorded, does at
// Ctrl+Scroll Lock what an AT BIOS does there (BRKKEY's source says how);
// the test then sends that key.
#include <gtest/gtest.h>

#include "tests/vandrel_dosbox/vandrel_box.h"

namespace vandrel_dosbox {
namespace {

constexpr const char* CTRL_BREAK = "ctrl+Scroll_Lock";

// After the abort box: the DOS prompt again, and the state recorded anew.
void expect_put_back(VandrelBox& v) {
    ASSERT_TRUE(v.wait_text("Program Aborted..all vectors restored", 30s)) << v.why();
    ASSERT_TRUE(v.command("PCSTATE AFTER.TXT")) << v.why();
    ASSERT_TRUE(v.session().wait_for_file("AFTER.TXT", 20s)) << v.session().log();
    auto before = v.session().read("BEFORE.TXT");
    ASSERT_TRUE(before.has_value());
    EXPECT_EQ(v.session().read("AFTER.TXT").value_or(""), *before);
}

TEST(VandrelCtrlBreak, AtTheMenuWithThePortOpen) {
    VandrelBox v({"serial1=modem listenport:0"}, {"BRKKEY", "PCSTATE BEFORE.TXT", "VANDREL"});
    ASSERT_TRUE(v.start_and_choose_port(2, 1)) << v.why();  // the UART alone: quick, and the port is open
    ASSERT_TRUE(v.answer("Press any key to continue", "Return", 60s)) << v.why();
    ASSERT_TRUE(v.answer("    Hardware tests OK", "Return", 60s)) << v.why();
    ASSERT_TRUE(v.wait_menu()) << v.why();
    ASSERT_TRUE(v.key(CTRL_BREAK));
    expect_put_back(v);
}

TEST(VandrelCtrlBreak, DuringTheSRegisterListing) {
    VandrelBox v({"serial1=modem listenport:0"}, {"BRKKEY", "PCSTATE BEFORE.TXT", "VANDREL"});
    ASSERT_TRUE(v.start_and_choose_port(2, 0)) << v.why();
    ASSERT_TRUE(v.answer("Press any key to continue", "Return", 120s)) << v.why();
    // A few registers listed, the modem still being asked for the rest.
    ASSERT_TRUE(v.wait_text("Escape Character    Register  2 =", 60s)) << v.why();
    EXPECT_FALSE(v.last().contains("      PRESS ANY KEY TO CONTINUE"));
    ASSERT_TRUE(v.key(CTRL_BREAK));
    expect_put_back(v);
}

}  // namespace
}  // namespace vandrel_dosbox
