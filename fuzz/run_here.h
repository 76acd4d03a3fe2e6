// Running a target's code on the calling context instead of a fiber of the
// machine's own: a single machine has nobody to yield to, and a fiber made
// for every input costs more than most inputs. A run that would go on past
// `limit` of virtual time is stopped as a hang by the machine itself.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/targets.h"
#include "platform/machine.h"

namespace gvfuzz {

struct RunResult {
    bool done = false;
    std::string fault;  // the machine's fault, empty when none
};

template <class Body>
RunResult run_here(pc::Machine& m, pc::Nanos limit, Body body) {
    RunResult r;
    pc::Machine* mp = &m;
    m.run_on_caller();
    m.events().schedule(m.now() + limit, [mp] { mp->fault("still running after the time limit"); });
    try {
        body();
        r.done = true;
    } catch (const pc::MachineHalt&) {
    }
    if (!m.faults().empty()) r.fault = m.faults().front().message;
    return r;
}

// Fails the input when its run faulted or was stopped.
inline void fail_unless_done(const char* target, const RunResult& run, const uint8_t* data, size_t size) {
    if (!run.fault.empty()) fuzz_fail(target, "machine fault: " + run.fault, data, size);
    if (!run.done) fuzz_fail(target, "the run stopped without a fault", data, size);
}

}  // namespace gvfuzz
