/*
 * Ties the name PROBE to a factory that makes a new Probe.
 */
#include <memory>

#include "platform/dos/dos.h"
#include "tests/probe/program/probe.h"

void register_probe(pc::Dos& dos) {
    dos.register_program("PROBE", [] { return std::make_unique<probe::Probe>(); });
}
