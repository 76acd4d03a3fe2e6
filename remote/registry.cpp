/*
 * Makes GVR startable by name: the factory builds a new Gvr from the settings captured at
 * registration, not from ones read later.
 */
#include <memory>

#include "platform/dos/dos.h"
#include "remote/gvr.h"

namespace gvr {

void register_gvr(pc::Dos& dos) { register_gvr(dos, GVR_RUN_MODE, GVR_CAPTURE_ENABLED); }

void register_gvr(pc::Dos& dos, uint16_t run_mode, uint16_t capture_enabled, uint16_t auto_repair) {
    dos.register_program("GVR", [run_mode, capture_enabled, auto_repair] {
        return std::make_unique<Gvr>(run_mode, capture_enabled, auto_repair);
    });
}

}  // namespace gvr
