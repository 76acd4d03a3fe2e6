// GVR's build-time settings: how it runs, whether a foreground session
// traces its updates, and what it does about updates lost on the line.
#pragma once
#include <cstdint>

#ifndef GVR_RUN_MODE
#define GVR_RUN_MODE 1
#endif
#ifndef GVR_CAPTURE_ENABLED
#define GVR_CAPTURE_ENABLED 0
#endif
#ifndef GVR_AUTO_REPAIR
#define GVR_AUTO_REPAIR 2
#endif

namespace gvr {

// What the session does about an update that was spoilt or lost on the line.
enum : uint16_t {
    REPAIR_NONE = 0,   // drop it; the picture stays as it is until Ctrl-R
    REPAIR_CLEAR = 1,  // clear the screen and ask for a whole new picture at once
    REPAIR_PACED = 2,  // ask for a new picture over what is shown, paced and backing off
};

}  // namespace gvr
