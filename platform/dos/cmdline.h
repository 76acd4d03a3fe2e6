// Splitting a DOS command tail into C arguments, as a DOS C runtime's start-up
// code does before main().
#pragma once
#include <array>
#include <cstdint>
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

// A file name at the start of `text` as an FCB holds it: drive (0 = default,
// 1 = A:) and the name and extension padded with spaces, upper case, '*'
// turned into '?'s. Leading blanks are passed over, and with
// `skip_separators` the separators : . ; , = + as well; a name ends at a
// blank, a control character or one of . " / \ [ ] : | < > + = ; , .
using FcbName = std::array<uint8_t, 12>;
struct FcbParse {
    size_t used = 0;  // characters taken: the next name starts there
    bool drive = false, name = false, extension = false;  // which were given
};
FcbParse fcb_parse_name(std::string_view text, bool skip_separators, FcbName& fcb);

}  // namespace pc::dos
