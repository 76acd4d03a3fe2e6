// A bare program with vandrel's text-window layer, run on a machine of its
// own without DOS: enough for drawing, not for keys.
#pragma once
#include <gtest/gtest.h>

#include <functional>

#include "common/module_context.h"
#include "diag/windows/windows.h"
#include "platform/machine.h"

namespace diag_test {

struct Toolkit : gv::ModuleContext {
    diag::Windows windows{*this};
    int main(int, char**) override { return 0; }
    pc::ImageLayout image() const override { return {}; }
};

inline void run_toolkit(pc::Machine& m, Toolkit& t, const std::function<void()>& body) {
    t.attach(m, pc::ProcessInfo{0x1000, 0x1010, 0x1110});
    m.start(body);
    ASSERT_TRUE(m.run_until_done(600 * pc::SEC));
    ASSERT_TRUE(m.faults().empty()) << m.faults().front().message;
}

}  // namespace diag_test
