// vandrel in DOSBox on a nullmodem line to a peer of the test on 127.0.0.1:
// a silent line (no modem, no status lines) and a line that echoes
// everything (a loopback plug: TxD to RxD, RTS to CTS, DTR to DSR).
#include <gtest/gtest.h>

#include "tests/dosbox/line_peer.h"
#include "tests/vandrel_dosbox/vandrel_box.h"

namespace vandrel_dosbox {
namespace {

using Behaviour = dosbox::LinePeer::Behaviour;

TEST(VandrelNullModem, SilentLineWarnsOfNoModemAndNoStatus) {
    dosbox::LinePeer peer(Behaviour::SILENT);
    VandrelBox v({peer.serial_line(1)}, {"VANDREL"});
    ASSERT_TRUE(v.start_and_choose_port(2, 0)) << v.why();

    // About 70 s of resets and retries on a PC of its day; DOSBox on a busy
    // host takes longer.
    ASSERT_TRUE(v.wait_text("Modem Microprocessor Command Mode Not Detected", 120s)) << v.why();
    ASSERT_TRUE(v.wait_text("No Response...resetting Modem Microprocessor ...attempt #3", 300s)) << v.why();
    // No CTS or DSR: the register check follows at once and reports the
    // modem status, and only that. Its box waits for a key; the two
    // warnings stand below and beside the register panels it drew.
    ASSERT_TRUE(v.wait_text("Modem Status Register readings show", 600s)) << v.why();
    EXPECT_TRUE(v.last().contains("Compatible Modem attached")) << v.last().text();
    EXPECT_TRUE(v.last().contains("WARNING...The Modem Device appears to be off or not connected"))
        << v.last().text();
    // Every command went out on the line, unanswered.
    std::string sent = peer.data();
    for (const char* c : {"AT\r", "+++", "ATZ\r", "ATI0\r", "AT E1 F1 Q0 V1 X1 S2=43\r"})
        EXPECT_NE(sent.find(c), std::string::npos) << c;
    ASSERT_TRUE(v.key("Return"));
    ASSERT_TRUE(v.wait_menu()) << v.why();
    EXPECT_FALSE(v.last().contains("Hardware tests OK"));

    // The port is set up for the UART alone now: the carrier test asks.
    ASSERT_TRUE(v.choose("Carrier")) << v.why();
    ASSERT_TRUE(v.wait_text("Can Your modem generate a Carrier [Y/N] :", 30s)) << v.why();
    ASSERT_TRUE(v.type("y"));
    ASSERT_TRUE(v.wait_text("Test Value ? [1-254] :", 30s)) << v.why();
    ASSERT_TRUE(v.type("1"));
    ASSERT_TRUE(v.key("Return"));
    // Without a carrier the test does not run.
    ASSERT_TRUE(v.answer("RLS (Recieved Line Signal Detect)", "Return", 30s)) << v.why();
    ASSERT_TRUE(v.wait_menu()) << v.why();

    ASSERT_TRUE(v.choose("End Program")) << v.why();
    ASSERT_TRUE(v.wait_text("Thank you for using the Vandrel", 20s)) << v.why();
}

TEST(VandrelNullModem, EchoingLineInUartOnlyMode) {
    dosbox::LinePeer peer(Behaviour::ECHO);
    VandrelBox v({peer.serial_line(1)}, {"VANDREL"});
    ASSERT_TRUE(v.start_and_choose_port(2, 1)) << v.why();
    ASSERT_TRUE(v.wait_text("Testing UART Hardware Only", 30s)) << v.why();
    // RTS and DTR come back as CTS and DSR.
    ASSERT_TRUE(v.wait_text("Modem - UART Status appears correct", 30s)) << v.why();
    ASSERT_TRUE(v.answer("Press any key to continue", "Return", 30s)) << v.why();
    ASSERT_TRUE(v.answer("    Hardware tests OK", "Return", 30s)) << v.why();
    ASSERT_TRUE(v.wait_menu()) << v.why();

    // Manual mode on a loop: what is typed comes back and is shown.
    ASSERT_TRUE(v.choose("Manual")) << v.why();
    ASSERT_TRUE(v.wait_text("[ Interactive Mode ]", 20s)) << v.why();
    ASSERT_TRUE(v.type("loop back 123"));
    ASSERT_TRUE(v.wait_text("loop back 123", 20s)) << v.why();
    EXPECT_TRUE(peer.wait_for_data("loop back 123", 5s));
    ASSERT_TRUE(v.key("alt+x"));
    ASSERT_TRUE(v.wait_menu()) << v.why();

    // A modem that cannot make a carrier by itself: the test ends at once.
    ASSERT_TRUE(v.choose("Carrier")) << v.why();
    ASSERT_TRUE(v.wait_text("Can Your modem generate a Carrier [Y/N] :", 30s)) << v.why();
    ASSERT_TRUE(v.type("n"));
    ASSERT_TRUE(v.wait_menu(30s)) << v.why();

    ASSERT_TRUE(v.choose("End Program")) << v.why();
    ASSERT_TRUE(v.wait_text("Thank you for using the Vandrel", 20s)) << v.why();
}

}  // namespace
}  // namespace vandrel_dosbox
