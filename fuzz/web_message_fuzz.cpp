/*
 * Passes each libFuzzer input unchanged to the shared web-message check, which aborts on a broken
 * rule.
 */
#include "fuzz/targets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return gvfuzz::fuzz_web_message(data, size); }
