/*
 * Each start of GVH gets a fresh module object.
 */
#include <memory>

#include "host/gvh.h"
#include "platform/dos/dos.h"

void register_gvh(pc::Dos& dos) {
    dos.register_program("GVH", [] { return std::make_unique<gvh::Gvh>(); });
}
