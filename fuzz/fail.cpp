/*
 * Reports a failed check and its input on stderr, then aborts.
 */
#include <cstdio>
#include <cstdlib>

#include "fuzz/targets.h"

namespace gvfuzz {

void fuzz_fail(const char* target, std::string_view what, const uint8_t* data, size_t size) {
    // The view may lack a terminating null, hence the length.
    std::fprintf(stderr, "%s: %.*s\ninput (%zu bytes):", target, int(what.size()), what.data(), size);
    // Rows hold 32 bytes: i = 32 starts the second.
    for (size_t i = 0; i < size && i < 512; ++i) std::fprintf(stderr, "%s%02x", i % 32 ? " " : "\n  ", data[i]);
    std::fprintf(stderr, size > 512 ? "\n  ...\n" : "\n");
    std::abort();
}

}  // namespace gvfuzz
