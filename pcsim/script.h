// The headless script language: one statement per line, '#' starts a
// comment, strings in double quotes with C escapes.
//
//   on host|remote|pc          the PC the next statements address
//   type "TEXT"                type the text on that PC's keyboard
//   key CHORD [CHORD...]       named keys and chords (enter, f1, alt+x, ctrl+break...)
//   wait DURATION              advance virtual time (500ms, 2s, 3m)
//   wait-text "TEXT" [TIMEOUT] advance until the screen shows TEXT (default 10s)
//   expect-text "TEXT"         fail unless the screen shows TEXT now
//   expect-no-text "TEXT"      fail if it does
//   expect-cursor ROW COL      1-based
//   screen FILE                the screen as 25 lines of UTF-8 text
//   screen-raw FILE            the 4000 raw bytes of screen memory
#pragma once
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/types.h"

namespace pcsim {

struct ScriptError : std::runtime_error {
    int line;
    ScriptError(int line_no, const std::string& msg)
        : std::runtime_error("line " + std::to_string(line_no) + ": " + msg), line(line_no) {}
};

struct Statement {
    enum class Op { on, type, key, wait, wait_text, expect_text, expect_no_text, expect_cursor, screen, screen_raw };
    Op op;
    int line = 0;
    std::string text;                // on: PC name; type/expect/wait-text: text; screen: file
    std::vector<std::string> chords; // key
    pc::Nanos duration = 0;          // wait, wait-text timeout
    int row = 0, col = 0;            // expect-cursor, 1-based
};

struct Script {
    std::vector<Statement> statements;
};

constexpr pc::Nanos DEFAULT_WAIT_TEXT = 10 * pc::SEC;

// Throws ScriptError with the line number for anything malformed.
Script parse_script(std::string_view source);
// The first words of every statement parse_script takes.
const std::vector<std::string>& script_statement_words();
// "500ms", "2s", "3m", "1.5s"; nullopt when malformed.
std::optional<pc::Nanos> parse_duration(std::string_view s);
// Rejects statements that address a PC this run does not have.
void check_pc_names(const Script& s, const std::vector<std::string>& names);

}  // namespace pcsim
