// Basic types shared by every piece of the simulated PC.
#pragma once
#include <cstdint>
#include <string>

#include "kit/regs.h"

namespace pc {

// Virtual time, in nanoseconds since the machine was switched on.
using Nanos = int64_t;
constexpr Nanos NS = 1;
constexpr Nanos US = 1000;
constexpr Nanos MS = 1000 * US;
constexpr Nanos SEC = 1000 * MS;
constexpr Nanos NEVER = INT64_MAX / 4;

std::string to_string(FarPtr p);  // "SSSS:OOOO"

}  // namespace pc
