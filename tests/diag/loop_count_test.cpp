// The loop count box on its own: what the user types and the number of
// passes it gives.
#include <gtest/gtest.h>

#include "tests/diag/rig.h"

namespace {

using diag_test::TestVandrel;
using pc::MS;
using pc::SEC;

// Starts the program as soon as it is constructed; passes stays -1 until the program has ended.
// The lambda holds this, so a box must stay where it was built, and rig has to be declared before
// m, which refers into it.
struct LoopCountBox {
    diag_test::Rig rig;
    pc::Machine& m = rig.m;
    int passes = -1;

    LoopCountBox() {
        rig.start([this](TestVandrel& v) {
            v.windows.screen_save();
            passes = v.carrier.loop_count_request();
        });
    }
    // The characters echoed after the prompt (row 10, from column 37).
    std::string echoed() {
        std::string s;
        // Reads six cells, one more than the five characters the box accepts, so that a sixth one
        // echoed would be noticed.
        for (int c = 37; c < 43; ++c) s += char(m.video().char_at(9, c - 1));
        // In a blank field find_last_not_of gives npos, and npos + 1 is 0, so everything is erased
        // and the result is empty.
        s.erase(s.find_last_not_of(' ') + 1);
        return s;
    }
};

}  // namespace

TEST(LoopCount, EntriesGiveOneTo254Passes) {
    struct {
        const char* typed;
        int passes;
        const char* echoed;
    } cases[] = {
        {"1", 1, "1"},          {"2", 2, "2"},           {"0", 1, "0"},
        {"-3", 1, "-3"},        {"", 1, ""},             {"abc", 1, "abc"},
        {"255", 254, "255"},    {"999", 254, "999"},     {"254", 254, "254"},
        {" +17", 17, " +17"},   {"12x4", 12, "12x4"},    {"1234567", 254, "12345"},
        {"9\b7", 7, "7"},       {"\b\b5", 5, "5"},       {"12345\b6", 254, "12346"},
        {"123456\b\b", 123, "123"},
    };
    for (const auto& c : cases) {
        LoopCountBox box;
        box.m.run_for(100 * MS);
        ASSERT_TRUE(box.m.video().contains("  Test Value ? [1-254] :")) << c.typed;
        box.m.keyboard().type_text(c.typed);
        box.m.run_for(2 * SEC);
        EXPECT_EQ(box.echoed(), c.echoed) << "typed \"" << c.typed << "\"";
        // Pressed only after the echo has been read, since Enter ends the entry.
        box.m.keyboard().press("enter");
        ASSERT_TRUE(box.m.run_until_done(10 * SEC)) << c.typed;
        EXPECT_EQ(box.passes, c.passes) << "typed \"" << c.typed << "\"";
        EXPECT_TRUE(box.m.faults().empty());
    }
}

TEST(LoopCount, KeysWithoutACharacterAreIgnoredWhole) {
    LoopCountBox box;
    box.m.keyboard().type_text("4");
    box.m.keyboard().press("up");  // 0 and then its scan code 48h, which is "H"
    box.m.keyboard().press("f1");
    box.m.keyboard().type_text("2\r");
    ASSERT_TRUE(box.m.run_until_done(10 * SEC));
    // Had the second bytes been taken as typed, the field would hold "4H;2" and the count would
    // stop at 4.
    EXPECT_EQ(box.passes, 42);
}
