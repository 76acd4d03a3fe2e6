// The title picture: 16 rows of 79 characters of code page 437, each with a
// terminating zero, one every 80 bytes.
#pragma once
#include <array>

namespace gvtitle {

constexpr int TITLE_ROW_COUNT = 16;
constexpr int TITLE_ROW_LENGTH = 79;
constexpr int TITLE_ROW_STRIDE = 80;

extern const std::array<char, TITLE_ROW_COUNT * TITLE_ROW_STRIDE> title_rows;

}  // namespace gvtitle
