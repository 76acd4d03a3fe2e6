/*
 * Tests port detection, the port and baud menus and the log-in menu as a user at the keyboard
 * meets them. The lambda given to rig.start runs as the program on the emulated PC, while the test
 * waits for a text, inspects the screen and presses the keys the program is waiting for. Variables
 * the lambda fills in are ready only after rig.finish(). Detection and the menus share the BIOS
 * table of COM port addresses at 40:0, which tests set up through the machine's configuration or
 * with com_table_set.
 */
#include <gtest/gtest.h>

#include "tests/diag/rig.h"

using namespace diag_test;
using pc::SEC;

namespace {

// COM1 listed, and a UART at 2F8h that the BIOS table leaves out.
pc::ComPorts::Config com2_unlisted() {
    // ports[] counts from 0, so index 1 is COM2, whereas com_table_set takes the COM number
    // itself.
    pc::ComPorts::Config cfg = pc::ComPorts::standard();
    cfg.ports[1].in_bios_table = false;
    return cfg;
}

// The shell's work area, as it is when detection runs.
void work_area(TestVandrel& v) {
    // The window starts on row 4, which is where the first line that detection prints has to
    // appear.
    v.windows.screen_save();
    v.windows.con().window_define(1, 4, 80, 24);
}

TEST(Detection, StartUpListsTheTableAndLogsInAPortItFinds) {
    Rig rig(com2_unlisted());
    rig.start([](TestVandrel& v) {
        work_area(v);
        v.login.detect_ports(diag::Detect::startup);
    });
    ASSERT_TRUE(rig.wait_for("PRESS ANY KEY TO START TESTING")) << screen_dump(rig.m);
    pc::Machine& m = rig.m;
    // Each entry is a row, a column and the text expected there, and an empty text stands for a
    // blank row. The result names what did not match, so an empty string means that the whole
    // layout is right.
    EXPECT_EQ(layout_misses(m, {{4, 26, " COM1 / COM2 Port Detection "},
                                {5, 26, " -------------------------- "},
                                {6, 0, ""},
                                {7, 16, "   DOS Reports the following active Comm Ports "},
                                {8, 33, "COMM 1   Port 3f8"},
                                {9, 20, "  Searching for other active COMM ports"},
                                {10, 27, "Auto-logged COMM 2   Port 2f8"},
                                {11, 0, ""},
                                {12, 30, " Total Comm ports  =2"},
                                {13, 25, "PRESS ANY KEY TO START TESTING"}}),
              "")
        << screen_dump(m);
    EXPECT_EQ(attr_at(m, 8, 33), 0x0F);
    // Word 2 of segment 40h is the COM2 entry, which the configuration left out; detection has
    // filled it in by the time the prompt shows.
    EXPECT_EQ(rig.m.mem().rd16(0x40, 2), 0x2F8);
    rig.press("space");
    rig.finish();
    EXPECT_EQ(rig.m.mem().rd16(0x40, 2), 0x2F8) << "the entry stays after the program";
}

TEST(Detection, LogInVariantAndAPortThatIsNotThere) {
    pc::ComPorts::Config cfg = pc::ComPorts::standard();
    cfg.ports[1] = pc::ComPorts::Port{};  // no UART at 2F8h
    Rig rig(cfg);
    rig.start([](TestVandrel& v) {
        work_area(v);
        v.login.detect_ports(diag::Detect::login);
    });
    ASSERT_TRUE(rig.wait_for("PRESS ANY KEY TO CONTINUE")) << screen_dump(rig.m);
    pc::Machine& m = rig.m;
    // Row 9 is the log-in variant's extra new line.
    EXPECT_EQ(layout_misses(m, {{4, 29, " Auto Port Detection "},
                                {5, 29, " ------------------- "},
                                {8, 33, "COMM 1   Port 3f8"},
                                {9, 0, ""},
                                {10, 20, "  Searching for other active COMM ports"},
                                {11, 31, "Comm 2 Not Found "},
                                {13, 30, " Total Comm ports  =1"}}),
              "")
        << screen_dump(m);
    // A port that was not found leaves its table entry at 0, so the menus will not offer it.
    EXPECT_EQ(rig.m.mem().rd16(0x40, 2), 0);
    rig.press("enter");
    rig.finish();
}

TEST(Detection, AnEntryOf8000hOrAboveIsNeitherListedNorProbedNorOffered) {
    Rig rig;
    // The spy covers all eight registers of COM1 and is in place before the program starts, so
    // that even the first access would be logged.
    PortSpy spy(rig.m, 0x3F8, 0x3FF);
    int menu = -1, port = 0;
    rig.start([&](TestVandrel& v) {
        // 8000h is the lowest value with the top bit set. The entry is written before detection
        // runs, and must come through it unchanged.
        v.serial.com_table_set(1, 0x8000);
        work_area(v);
        v.login.detect_ports(diag::Detect::startup);
        menu = v.login.select_port_menu();
        port = v.login.current_port;
    });
    ASSERT_TRUE(rig.wait_for("PRESS ANY KEY TO START TESTING"));
    EXPECT_EQ(row_of(rig.m, "COMM 1"), 0);
    // Both spellings are checked because the list writes "COMM" and the not-found message writes
    // "Comm": the port must be neither listed nor reported as missing.
    EXPECT_EQ(row_of(rig.m, "Comm 1"), 0);
    EXPECT_NE(row_of(rig.m, "COMM 2   Port 2f8"), 0);
    EXPECT_NE(row_of(rig.m, " Total Comm ports  =1"), 0);
    EXPECT_TRUE(spy.log.empty()) << "nothing probed at 3F8h";
    rig.press("space");
    ASSERT_TRUE(rig.wait_for(" Use COMM 2 "));
    // COM n has row 4 + n in the menu, so row 5 belongs to COM1 and stays blank.
    EXPECT_EQ(text_at(rig.m, 5, 21, 12), std::string(12, ' '));
    rig.press("enter");
    rig.finish();
    // The menu returns 0 for a choice made, and the port itself is passed on in current_port.
    EXPECT_EQ(menu, 0);
    EXPECT_EQ(port, 2);
    EXPECT_EQ(rig.m.mem().rd16(0x40, 0), 0x8000);
}

TEST(PortMenu, OnlyCom2PresentKeepsTheHighlightOnRow2) {
    Rig rig;
    int port = 0;
    rig.start([&](TestVandrel& v) {
        v.serial.com_table_set(1, 0);
        v.login.select_port_menu();
        port = v.login.current_port;
    });
    ASSERT_TRUE(rig.wait_for(" Use COMM 2 "));
    pc::Machine& m = rig.m;
    EXPECT_EQ(text_at(m, 4, 20, 15), "\xC9[  Ports  ]\xCD\xCD\xBB");
    EXPECT_EQ(text_at(m, 6, 21, 12), " Use COMM 2 ");
    EXPECT_EQ(attr_at(m, 6, 21), 0x70);
    // Ports that are not offered leave a gap of 13 blanks inside the frame; the rows below do not
    // move up.
    for (int row : {5, 7, 8}) EXPECT_EQ(text_at(m, row, 21, 13), std::string(13, ' '));
    // With a single row on offer, each move goes round past the empty rows and ends where it
    // began.
    rig.press({"down", "up", "up"});
    EXPECT_EQ(attr_at(m, 6, 21), 0x70);
    rig.press("enter");
    rig.finish();
    EXPECT_EQ(port, 2);
}

TEST(PortMenu, MovesBetweenOfferedRowsWithWrapAround) {
    pc::ComPorts::Config cfg = pc::ComPorts::standard();
    cfg.ports[3] = pc::ComPorts::standard_port(4);
    Rig rig(cfg);
    int port = 0;
    rig.start([&](TestVandrel& v) {
        // Clearing 2 and 3 leaves COM1 on row 5 and COM4 on row 8, with a gap between them that
        // the highlight has to jump.
        v.serial.com_table_set(2, 0);
        v.serial.com_table_set(3, 0);
        v.serial.com_table_set(4, 0x2E8);
        v.login.select_port_menu();
        port = v.login.current_port;
    });
    ASSERT_TRUE(rig.wait_for(" Use COMM 4 "));
    pc::Machine& m = rig.m;
    EXPECT_EQ(attr_at(m, 5, 21), 0x70) << "the first offered port";
    rig.press("up");  // wraps to row 4
    EXPECT_EQ(attr_at(m, 8, 21), 0x70);
    EXPECT_EQ(attr_at(m, 5, 21), 0x0F) << "the row left in the normal colours";
    rig.press("down");  // wraps to row 1
    rig.press("down");  // skips row 2 and 3
    EXPECT_EQ(attr_at(m, 8, 21), 0x70);
    rig.press("enter");
    rig.finish();
    EXPECT_EQ(port, 4);
}

TEST(PortMenu, NoPresentEntryGives18AndDrawsNothing) {
    Rig rig;
    int r = 0, setup = 0;
    // No key is supplied here, so the program can end only if neither menu waits for one.
    rig.run([&](TestVandrel& v) {
        for (int n = 1; n <= 4; ++n) v.serial.com_table_set(n, 0);
        // 9000h is not zero, yet it counts as absent just like the cleared entries around it.
        v.serial.com_table_set(3, 0x9000);
        r = v.login.select_port_menu();
        setup = v.login.setup_port_and_baud();
    });
    EXPECT_EQ(r, 18);
    // The 18 from the port menu is handed on as it is, and the baud box is never opened.
    EXPECT_EQ(setup, 18);
    EXPECT_EQ(row_of(rig.m, "Ports"), 0);
    EXPECT_EQ(row_of(rig.m, "Baud"), 0);
}

TEST(BaudMenu, RowsWrapAroundAndTheChoiceSetsTheSpeed) {
    Rig rig;
    int baud = 0;
    rig.start([&](TestVandrel& v) {
        v.login.select_baud_menu();
        baud = v.login.current_baud;
    });
    ASSERT_TRUE(rig.wait_for(" 19200 BPS "));
    pc::Machine& m = rig.m;
    const char* rows[6] = {"   300 BPS ", "  1200 BPS ", "  2400 BPS ",
                           "  4800 BPS ", "  9600 BPS ", " 19200 BPS "};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(text_at(m, 5 + i, 47, 11), rows[i]);
    EXPECT_EQ(text_at(m, 4, 46, 14), "\xC9[  Baud  ]\xCD\xCD\xBB");
    EXPECT_EQ(attr_at(m, 5, 47), 0x70);
    // From 300 on row 5 this wraps to 19200 on row 10, the last of the six rows.
    rig.press("up");
    EXPECT_EQ(attr_at(m, 10, 47), 0x70);
    EXPECT_EQ(attr_at(m, 5, 47), 0x0F);
    rig.press("enter");
    rig.finish();
    EXPECT_EQ(baud, 19200);
}

TEST(BaudMenu, SetupFlushesKeysTypedAhead) {
    Rig rig;
    // Starts as true so that the test fails if the program never gets as far as asking.
    bool left = true;
    rig.start([&](TestVandrel& v) {
        EXPECT_EQ(v.login.setup_port_and_baud(), 0);
        pc::Regs r{};
        // Function 1 of INT 16h looks at the keyboard buffer without taking a key, and sets the
        // zero flag when it is empty.
        r.ah = 1;
        v.int86(0x16, r);
        left = !r.zf();
    });
    ASSERT_TRUE(rig.wait_for(" Use COMM 2 "));
    rig.press("enter");
    ASSERT_TRUE(rig.wait_for(" 19200 BPS "));
    // Enter chooses the speed, and the two letters queued behind it are the ones that setup has to
    // throw away before it returns.
    rig.m.bios().key_push(0x1C0D);
    rig.m.bios().key_push(0x1E61);
    rig.m.bios().key_push(0x1E61);
    rig.finish();
    EXPECT_FALSE(left);
}

TEST(LoginMenu, EscapeReturnsLikeTheReturnEntry) {
    // One full text screen for each way out, 80 x 25 cells of two bytes. Comparing them shows that
    // Escape leaves nothing behind that the menu entry would have cleared.
    std::array<uint8_t, 4000> screens[2];
    for (int way = 0; way < 2; ++way) {
        Rig rig;
        int result = 0;
        rig.start([&](TestVandrel& v) {
            v.windows.con().put_string("menu bar stand-in");
            v.windows.screen_save();
            result = v.login.login_menu();
        });
        ASSERT_TRUE(rig.wait_for("Return To Main Menu"));
        pc::Machine& m = rig.m;
        EXPECT_EQ(text_at(m, 4, 1, 23), "\xC9[  Comm Port Login  ]\xCD");
        EXPECT_EQ(text_at(m, 5, 2, 30), " Let me Auto Detect COMM Ports");
        EXPECT_EQ(attr_at(m, 5, 2), 0x70);
        EXPECT_EQ(text_at(m, 7, 2, 30), "      Return To Main Menu     ");
        EXPECT_EQ(attr_at(m, 7, 2), 0x0F);
        EXPECT_EQ(text_at(m, 8, 1, 2), "\xC8\xCD");
        if (way == 0) rig.press("esc"); else rig.press({"down", "enter"});
        rig.finish();
        EXPECT_EQ(result, -1);
        screens[way] = m.video().raw();
        EXPECT_EQ(row_of(m, "Comm Port Login"), 0) << "the box is gone";
    }
    EXPECT_EQ(screens[0], screens[1]);
}

TEST(LoginMenu, AutoDetectRunsTheLogInDetection) {
    Rig rig(com2_unlisted());
    int result = -1;
    rig.start([&](TestVandrel& v) { result = v.login.login_menu(); });
    ASSERT_TRUE(rig.wait_for("Return To Main Menu"));
    // Down and up come back to the first entry, so Enter starts detection.
    rig.press({"down", "up", "enter"});
    ASSERT_TRUE(rig.wait_for("PRESS ANY KEY TO CONTINUE"));
    EXPECT_NE(row_of(rig.m, "Auto-logged COMM 2   Port 2f8"), 0);
    rig.press("space");
    // The search tells capitals from small letters, so this is the second prompt and not the one
    // detection has just shown.
    ASSERT_TRUE(rig.wait_for("Press any key to continue"));
    EXPECT_EQ(column_of(rig.m, 4, "You Must Now set up your desired Comm Port"), 19);
    EXPECT_EQ(column_of(rig.m, 5, "Press any key to continue"), 27);
    rig.press("space");
    rig.finish();
    // 0 tells a finished detection from the -1 that leaving the menu returns, which is also the
    // value result starts with.
    EXPECT_EQ(result, 0);
}

}  // namespace
