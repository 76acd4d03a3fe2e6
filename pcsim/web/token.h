// The secret that makes the web view's address the key to it: 128 random
// bits in hex, part of the address pcsim prints. Whoever has the address may
// watch and type; nobody else gets past the first request.
#pragma once
#include <string>
#include <string_view>

namespace pcsim::web {

// 32 lower-case hex digits from the kernel's random source. Throws
// std::runtime_error when there is none.
std::string make_token();
// Compares in time that depends only on the lengths, so that a guesser
// learns nothing from how long a refusal takes.
bool token_equal(std::string_view given, std::string_view token);

}  // namespace pcsim::web
