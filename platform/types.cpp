/*
 * Renders a far pointer as hex: segment B800h, offset 0 gives "B800:0000".
 */
#include "platform/types.h"

#include <cstdio>

namespace pc {

std::string to_string(FarPtr p) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04X:%04X", p.seg, p.off);
    return buf;
}

}  // namespace pc
