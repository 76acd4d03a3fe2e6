// Faults on the line from the host: the remote screen comes right again by
// itself, no key goes out twice, and nothing crashes.
#include "tests/e2e/two_pcs.h"

namespace e2e {
namespace {

using Fault = FaultyLine::Fault;

struct FaultCase {
    const char* name;
    Fault fault;
};

TEST(LineFaults, EachEndsInAgreementWithoutTheUser) {
    const std::vector<FaultCase> cases = {
        {"dropped data byte", Fault::drop_data},     {"corrupted data byte", Fault::corrupt_data},
        {"dropped start byte", Fault::drop_start},   {"lost end byte", Fault::drop_end},
        {"lost checksum byte", Fault::drop_checksum}, {"lost release byte", Fault::drop_release},
        {"hold turned into a start", Fault::corrupt_hold},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TwoPcs t(Options{}, "faults");
        t.boot();
        t.open_session();
        t.remote.keyboard().type_text("ab");
        ASSERT_TRUE(t.run_until([&] { return t.remote.video().contains("C>ab"); }, 3 * SEC));
        t.run_for(300 * MS);
        t.line.arm(c.fault);
        t.remote.keyboard().type_text("cd");
        ASSERT_TRUE(t.run_until([&] { return t.line.injected == 1; }, 3 * SEC));
        ASSERT_TRUE(t.run_until([&] { return t.remote.video().contains("C>abcd") && t.screens_agree(); }, 10 * SEC));
        EXPECT_EQ(t.host_prompt.keys, 4);
        EXPECT_EQ(packets_text(t.remote_sent()), "abcd");
        t.no_faults();
    }
}

TEST(LineFaults, CtrlRRecoversAtOnce) {
    TwoPcs t(Options{}, "ctrlr");
    t.boot();
    t.open_session();
    t.line.arm(Fault::drop_release);
    t.remote.keyboard().type_text("x");
    ASSERT_TRUE(t.run_until([&] { return t.line.injected == 1; }, 3 * SEC));
    t.run_for(100 * MS);
    t.remote.keyboard().press("ctrl+r");
    // Well inside the hold's own time limit.
    ASSERT_TRUE(t.run_until([&] { return t.remote.video().contains("C>x") && t.screens_agree(); }, 1 * SEC));
    t.no_faults();
}

}  // namespace
}  // namespace e2e
