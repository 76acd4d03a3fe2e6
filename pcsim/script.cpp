/*
 * Compiles script text into a list of checked statements, one per line, before anything is run.
 * Each line is split into tokens, its first word picks a branch, and that branch checks the
 * arguments and fills a Statement. The first mistake throws ScriptError with its line number, so a
 * Script is returned only when the whole source is well formed. Whether the PCs it names exist is
 * a separate question, answered by check_pc_names() once the run's PCs are known.
 */
#include "pcsim/script.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cmath>

#include "platform/keyboard.h"

namespace pcsim {

namespace {

// The quoted flag lets the parser tell TEXT from a plain word, and lets an empty string "" exist
// as an argument.
struct Token {
    std::string text;
    bool quoted = false;
};

// Gives 0 to 15 for either letter case, or -1 for any other character.
int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Splits one line into words and strings, with escapes already decoded. A # starts a comment only
// where a token could begin, so a#b is one word and a # inside quotes is text. Carriage returns
// count as blanks, which lets files with CRLF line ends through.
std::vector<Token> tokenize(std::string_view line, int line_no) {
    std::vector<Token> out;
    size_t i = 0;
    while (i < line.size()) {
        char c = line[i];
        if (c == ' ' || c == '\t' || c == '\r') { ++i; continue; }
        if (c == '#') break;
        Token t;
        if (c == '"') {
            t.quoted = true;
            ++i;
            bool closed = false;
            while (i < line.size()) {
                char d = line[i++];
                if (d == '"') { closed = true; break; }
                if (d != '\\') { t.text += d; continue; }
                // A backslash as the last character leaves the loop with the string open, and is
                // reported as not closed.
                if (i >= line.size()) break;
                char e = line[i++];
                switch (e) {
                case 'r': t.text += '\r'; break;
                case 'n': t.text += '\n'; break;
                case 't': t.text += '\t'; break;
                case '\\': t.text += '\\'; break;
                case '"': t.text += '"'; break;
                case 'x': {
                    // Bounds are checked before each digit is read, so \x4 at the end of a line is
                    // an error. \x1B gives 1 * 16 + 11 = 27.
                    int h = i < line.size() ? hex_digit(line[i]) : -1;
                    int l = i + 1 < line.size() ? hex_digit(line[i + 1]) : -1;
                    if (h < 0 || l < 0) throw ScriptError(line_no, "\\x needs two hex digits");
                    t.text += char(h * 16 + l);
                    i += 2;
                    break;
                }
                default:
                    throw ScriptError(line_no, std::string("unknown escape \\") + e);
                }
            }
            if (!closed) throw ScriptError(line_no, "string not closed");
        } else {
            while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') {
                // A quote must start its own token; ab"c" is refused rather than read as two
                // arguments.
                if (line[i] == '"') throw ScriptError(line_no, "quote inside a word");
                t.text += line[i++];
            }
        }
        out.push_back(std::move(t));
    }
    return out;
}

// Accepts a word that is an integer from end to end. from_chars stops at the first odd character,
// so the check on p is what rejects 12x; a value too large for int fails through ec.
int parse_int(const Token& t, int line_no, const char* what) {
    int v = 0;
    auto [p, ec] = std::from_chars(t.text.data(), t.text.data() + t.text.size(), v);
    if (t.quoted || t.text.empty() || ec != std::errc() || p != t.text.data() + t.text.size())
        throw ScriptError(line_no, std::string(what) + " must be a number, not '" + t.text + "'");
    return v;
}

}  // namespace

std::optional<pc::Nanos> parse_duration(std::string_view s) {
    size_t n = 0;
    while (n < s.size() && ((s[n] >= '0' && s[n] <= '9') || s[n] == '.')) ++n;
    if (n == 0) return std::nullopt;
    std::string num(s.substr(0, n));
    std::string_view unit = s.substr(n);
    if (num.find_first_of("0123456789") == std::string::npos || std::count(num.begin(), num.end(), '.') > 1)
        return std::nullopt;
    double v = std::strtod(num.c_str(), nullptr);
    double scale;
    // The unit is compared whole, so ms is not mistaken for m followed by something else.
    if (unit == "ms") scale = double(pc::MS);
    else if (unit == "s") scale = double(pc::SEC);
    else if (unit == "m") scale = 60.0 * double(pc::SEC);
    else if (unit == "us") scale = double(pc::US);
    else return std::nullopt;
    double ns = v * scale;
    // Limits the result to 100 days, about 8.64e15 ns, before rounding. This keeps llround within
    // range, and a digit string so long that it overflows to infinity is caught here too.
    if (!std::isfinite(ns) || ns > 100.0 * 24 * 3600 * double(pc::SEC)) return std::nullopt;
    return pc::Nanos(std::llround(ns));
}

// parse_script() checks each line's first word against this list before choosing a branch, so a
// new statement needs both an entry here and a branch there. The static vector keeps the returned
// reference valid.
const std::vector<std::string>& script_statement_words() {
    static const std::vector<std::string> words = {"on", "type", "key", "wait", "wait-text", "expect-text",
                                                   "expect-no-text", "expect-cursor", "screen", "screen-raw"};
    return words;
}

// Blank and comment lines yield no statement but are still counted, so reported numbers match the
// file, starting from 1.
Script parse_script(std::string_view source) {
    const auto& words = script_statement_words();
    Script script;
    int line_no = 0;
    size_t pos = 0;
    while (pos <= source.size()) {
        size_t nl = source.find('\n', pos);
        std::string_view line = source.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
        // Going one past the end is what stops the loop when the last line has no newline. A
        // source that ends in a newline gets one more, empty pass, which does no harm.
        pos = nl == std::string_view::npos ? source.size() + 1 : nl + 1;
        ++line_no;
        auto toks = tokenize(line, line_no);
        if (toks.empty()) continue;
        if (toks[0].quoted) throw ScriptError(line_no, "a statement starts with a word, not a string");
        const std::string& word = toks[0].text;
        if (std::find(words.begin(), words.end(), word) == words.end())
            throw ScriptError(line_no, "unknown statement '" + word + "'");
        size_t args = toks.size() - 1;
        Statement st;
        st.line = line_no;
        // These helpers capture the current line's tokens and number. args leaves out the
        // statement word, so want(1, 2, ...) means one or two arguments after it, while toks[1] is
        // the first of them.
        auto want = [&](size_t lo, size_t hi, const char* form) {
            if (args < lo || args > hi) throw ScriptError(line_no, std::string("usage: ") + form);
        };
        auto want_string = [&](size_t i, const char* form) {
            if (!toks[i].quoted) throw ScriptError(line_no, std::string("usage: ") + form + " (TEXT in double quotes)");
            return toks[i].text;
        };
        auto want_duration = [&](const Token& t) {
            auto d = t.quoted ? std::nullopt : parse_duration(t.text);
            if (!d) throw ScriptError(line_no, "bad duration '" + t.text + "' (like 500ms, 2s, 3m)");
            return *d;
        };
        if (word == "on") {
            want(1, 1, "on host|remote|pc");
            st.op = Statement::Op::on;
            st.text = toks[1].text;
            if (st.text != "host" && st.text != "remote" && st.text != "pc")
                throw ScriptError(line_no, "unknown PC '" + st.text + "' (host, remote or pc)");
        } else if (word == "type") {
            want(1, 1, "type \"TEXT\"");
            st.op = Statement::Op::type;
            st.text = want_string(1, "type \"TEXT\"");
            for (char c : st.text) {
                // These four are let through without a lookup; any other character must have a key
                // chord, so untypable text fails here and not halfway through a run. Backspace has
                // no escape letter and is written \x08.
                if (c == '\r' || c == '\n' || c == '\t' || c == '\b') continue;
                if (!pc::chord_for_char(c)) {
                    char buf[8];
                    // The cast to uint8_t stops bytes from 0x80 up being sign-extended where char
                    // is signed: 0xE9 prints as \xE9, not \xFFFFFFE9.
                    std::snprintf(buf, sizeof buf, "\\x%02X", unsigned(uint8_t(c)));
                    throw ScriptError(line_no, std::string("cannot type ") + buf + " on the keyboard");
                }
            }
        } else if (word == "key") {
            if (args == 0) throw ScriptError(line_no, "usage: key CHORD [CHORD...]");
            st.op = Statement::Op::key;
            for (size_t i = 1; i < toks.size(); ++i) {
                // Parsing serves as a check; the statement stores the chord's text, not the parsed
                // result.
                if (toks[i].quoted || !pc::parse_chord(toks[i].text))
                    throw ScriptError(line_no, "unknown key '" + toks[i].text + "'");
                st.chords.push_back(toks[i].text);
            }
        } else if (word == "wait") {
            want(1, 1, "wait DURATION");
            st.op = Statement::Op::wait;
            st.duration = want_duration(toks[1]);
        } else if (word == "wait-text") {
            want(1, 2, "wait-text \"TEXT\" [TIMEOUT]");
            st.op = Statement::Op::wait_text;
            st.text = want_string(1, "wait-text \"TEXT\" [TIMEOUT]");
            st.duration = args == 2 ? want_duration(toks[2]) : DEFAULT_WAIT_TEXT;
        } else if (word == "expect-text" || word == "expect-no-text") {
            want(1, 1, word == "expect-text" ? "expect-text \"TEXT\"" : "expect-no-text \"TEXT\"");
            st.op = word == "expect-text" ? Statement::Op::expect_text : Statement::Op::expect_no_text;
            st.text = want_string(1, "expect-text \"TEXT\"");
        } else if (word == "expect-cursor") {
            want(2, 2, "expect-cursor ROW COL");
            st.op = Statement::Op::expect_cursor;
            st.row = parse_int(toks[1], line_no, "ROW");
            st.col = parse_int(toks[2], line_no, "COL");
            // Script positions count from 1, so the top left corner is 1 1 and 0 is out of range.
            if (st.row < 1 || st.row > 25 || st.col < 1 || st.col > 80)
                throw ScriptError(line_no, "cursor position out of the 25 x 80 screen");
        } else if (word == "screen" || word == "screen-raw") {
            want(1, 1, word == "screen" ? "screen FILE" : "screen-raw FILE");
            st.op = word == "screen" ? Statement::Op::screen : Statement::Op::screen_raw;
            // The file name may be a word or a string, and quotes allow spaces in it. Only a
            // quoted "" can be empty.
            st.text = toks[1].text;
            if (st.text.empty()) throw ScriptError(line_no, "empty file name");
        } else {
            throw ScriptError(line_no, "unknown statement '" + word + "'");
        }
        // Rules common to the three text-matching statements, applied after the branches have
        // filled st. An empty TEXT would make expect-text always pass and expect-no-text always
        // fail.
        if (st.op == Statement::Op::expect_text || st.op == Statement::Op::expect_no_text ||
            st.op == Statement::Op::wait_text) {
            if (st.text.empty()) throw ScriptError(line_no, "empty TEXT matches anything");
            if (st.text.find('\n') != std::string::npos || st.text.find('\r') != std::string::npos)
                throw ScriptError(line_no, "TEXT matches within one row; it cannot hold a line break");
        }
        script.statements.push_back(std::move(st));
    }
    return script;
}

// The parser accepts host, remote and pc whatever the run, so this must be called with the run's
// actual names before the script is played. Statements ahead of the first on are not looked at.
// With names host and remote, a script saying on pc gets the hint "only host or remote".
void check_pc_names(const Script& s, const std::vector<std::string>& names) {
    for (auto& st : s.statements) {
        if (st.op != Statement::Op::on) continue;
        if (std::find(names.begin(), names.end(), st.text) == names.end()) {
            std::string have;
            for (auto& n : names) have += (have.empty() ? "" : " or ") + n;
            throw ScriptError(st.line, "this run has no PC '" + st.text + "' (only " + have + ")");
        }
    }
}

}  // namespace pcsim
