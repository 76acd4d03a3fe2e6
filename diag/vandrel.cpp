/*
 * Registers "VANDREL" with a factory that builds a new diag::Vandrel.
 */
#include "diag/vandrel.h"

#include <memory>

#include "diag/shell/shell.h"
#include "platform/dos/dos.h"

void register_vandrel(pc::Dos& dos) {
    dos.register_program("VANDREL", [] { return std::make_unique<diag::Vandrel>(); });
}
