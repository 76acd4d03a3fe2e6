// What the screen repair answers to each thing the session tells it, in each
// of its modes: a reset request at once (and a cleared screen before its
// picture), one due for the paced repair, or nothing.
#include <functional>

#include "tests/remote/fixture.h"

namespace gvr::test {
namespace {

TEST(Repair, AnswersToEachEventByMode) {
    enum Answer { NOTHING, RESET_OVER_CLEARED, RESET_DUE };
    struct Case {
        const char* name;
        std::function<void(Gvr&)> event;
        Answer none, clear, paced;
    };
    auto lost = [](uint16_t span) {
        return [span](Gvr& g) {
            g.link.rx_lost_span = span;
            g.repair.repair_update_lost();
        };
    };
    const Case cases[] = {
        // Hold, start, cursor, end of headers, end, checksum, release.
        {"an empty update lost", lost(7), NOTHING, RESET_OVER_CLEARED, NOTHING},
        {"an update with a cell lost", lost(8), NOTHING, RESET_OVER_CLEARED, RESET_DUE},
        {"a poll unanswered", [](Gvr& g) { g.repair.repair_poll_timed_out(); }, NOTHING, NOTHING, RESET_DUE},
        {"a poll answered by a hold",
         [](Gvr& g) {
             g.link.host_hold = 1;
             g.repair.repair_poll_timed_out();
         },
         NOTHING, NOTHING, NOTHING},
        {"a silent hold", [](Gvr& g) { g.repair.repair_hold_abandoned(); }, NOTHING, RESET_OVER_CLEARED, RESET_DUE},
        {"the user's Ctrl-R", [](Gvr& g) { g.repair.repair_user_request(); }, RESET_OVER_CLEARED,
         RESET_OVER_CLEARED, RESET_OVER_CLEARED},
    };
    const uint16_t modes[] = {REPAIR_NONE, REPAIR_CLEAR, REPAIR_PACED};
    for (const Case& c : cases) {
        for (uint16_t mode : modes) {
            SCOPED_TRACE(std::string(c.name) + ", mode " + std::to_string(mode));
            const Answer want = mode == REPAIR_NONE ? c.none : mode == REPAIR_CLEAR ? c.clear : c.paced;
            RemotePc pc(pc::Adapter::colour, 0, 0, mode);
            Gvr& g = *pc.gvr;
            pc.run([&] { c.event(g); });
            EXPECT_EQ(pc.uart.sent, want == RESET_OVER_CLEARED ? std::vector<uint8_t>{gv::LINK_RESET}
                                                                 : std::vector<uint8_t>{});
            EXPECT_EQ(g.decoder.clear_before_next_update, want == RESET_OVER_CLEARED ? 1 : 0);
            EXPECT_EQ(g.repair.repair_wanted(), want == RESET_DUE);
        }
    }
}

}  // namespace
}  // namespace gvr::test
