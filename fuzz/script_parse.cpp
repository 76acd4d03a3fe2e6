// A headless script file with anything in it: either it parses, with every
// statement carrying the number of a line the file has, in order, or the
// parser says which line is wrong. Any other way out is a fault.
#include <algorithm>
#include <string>
#include <string_view>

#include "fuzz/targets.h"
#include "pcsim/script.h"

namespace gvfuzz {

int fuzz_script_parse(const uint8_t* data, size_t size) {
    const std::string_view source(reinterpret_cast<const char*>(data), size);
    const int lines = 1 + int(std::count(source.begin(), source.end(), '\n'));
    try {
        pcsim::Script s = pcsim::parse_script(source);
        int last = 0;
        for (const auto& st : s.statements) {
            if (st.line < 1 || st.line > lines || st.line < last)
                fuzz_fail("script_parse", "statement with line " + std::to_string(st.line), data, size);
            last = st.line;
            if ((st.op == pcsim::Statement::Op::wait || st.op == pcsim::Statement::Op::wait_text) && st.duration < 0)
                fuzz_fail("script_parse", "negative duration", data, size);
            if (st.op == pcsim::Statement::Op::expect_cursor && (st.row < 1 || st.row > 25 || st.col < 1 || st.col > 80))
                fuzz_fail("script_parse", "cursor position off the screen", data, size);
        }
        pcsim::check_pc_names(s, {"host", "remote"});
    } catch (const pcsim::ScriptError& e) {
        if (e.line < 1 || e.line > lines)
            fuzz_fail("script_parse", std::string("error outside the file: ") + e.what(), data, size);
    }
    return 0;
}

}  // namespace gvfuzz
