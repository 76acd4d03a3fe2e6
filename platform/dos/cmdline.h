// Splitting a DOS command tail into C arguments, as a DOS C runtime's start-up
// code does before main().
#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace pc::dos {

// Arguments are separated by spaces and tabs. Double quotes group text that
// holds separators and are removed; a backslash escapes a quote, and
// backslashes only count as escapes right before a quote (2n backslashes and
// a quote give n backslashes and toggle quoting; 2n+1 give n and a literal
// quote). A carriage return ends the tail.
std::vector<std::string> split_command_tail(std::string_view tail);

}  // namespace pc::dos
