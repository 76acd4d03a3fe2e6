/*
 * Registers a factory that makes a new Gvtitle on each call.
 */
#include <memory>

#include "platform/dos/dos.h"
#include "title/gvtitle.h"

void register_gvtitle(pc::Dos& dos) {
    dos.register_program("gvtitle", [] { return std::make_unique<gvtitle::Gvtitle>(); });
}
