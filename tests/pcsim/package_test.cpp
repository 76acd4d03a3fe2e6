// The main job as a user meets it: GVH on the host, GVR on the remote, Alt+.
// on the remote shows the host's screen and types there, Alt+X ends it.
#include <gtest/gtest.h>

#include <sstream>

#include "pcsim/headless.h"
#include "pcsim/options.h"
#include "pcsim/rig.h"
#include "test_util.h"

using namespace pcsim;

TEST(Package, RemoteWorksOnTheHost) {
    // Declared before the rig, so it is destroyed after it and the drive directory outlasts the
    // machines using it.
    pcsim_test::TempDir d;
    // The command lines scripts/run.sh gives.
    Options o = parse_options({"--pair", "--drive", d.path, "--host-exec", "GVH 96 1 19200 N 8 1 1", "--remote-exec",
                               "GVR 0 1 19200 N 8 1 2"});
    Rig rig(o);
    std::ostringstream err;
    // The expect-no-text before alt+. shows that the host's line is not yet on the remote's
    // screen, so finding it afterwards means it came across the link. The last two checks show the
    // remote's own screen is back: "typed on the" matches both echoed lines. The doubled backslash
    // leaves the \r for the script parser to read.
    int st = run_script(rig, parse_script("on host\n"
                                          "wait-text \"GV HOST INTIALIZED AND LOADED\"\n"
                                          "type \"echo typed on the host\\r\"\n"
                                          "on remote\n"
                                          "wait-text \"GV REMOTE MODULE LOADED\"\n"
                                          "expect-no-text \"typed on the host\"\n"
                                          "key alt+.\n"
                                          "wait-text \"typed on the host\" 20s\n"
                                          "type \"echo typed on the remote\\r\"\n"
                                          "on host\n"
                                          "wait-text \"typed on the remote\" 20s\n"
                                          "on remote\n"
                                          "wait-text \"typed on the remote\" 20s\n"
                                          "key alt+x\n"
                                          "wait 2s\n"
                                          "expect-no-text \"typed on the\"\n"
                                          "expect-text \"GV REMOTE MODULE LOADED\"\n"),
                        "package", err);
    // Not fatal, so the fault check below still runs after a failed script, and err supplies the
    // reason.
    EXPECT_EQ(st, 0) << err.str();
    // A script can pass while a machine has recorded faults, so both are checked.
    for (auto& p : rig.pcs()) EXPECT_TRUE(p.machine->faults().empty()) << p.name;
}
