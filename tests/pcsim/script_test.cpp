/*
 * Checks the script parser on well-formed statements, durations, faulty scripts and random bytes.
 * parse_script turns source text into statements that each remember their line, and a fault
 * arrives as a ScriptError whose line is both a field and the start of its message. check_pc_names
 * is a second step on a parsed script, because parsing accepts a known PC name even if the run at
 * hand lacks that PC.
 */
#include <gtest/gtest.h>

#include <random>

#include "pcsim/script.h"

using namespace pcsim;
using Op = Statement::Op;

TEST(Script, EveryStatement) {
    Script s = parse_script(
        "# a comment\n"
        "on host\n"
        "type \"dir\\r\"   # trailing comment\n"
        "key enter alt+x ctrl+break f12 shift+3 alt+.\n"
        "wait 500ms\n"
        "wait-text \"C:\\\\>\" 3m\n"
        "wait-text \"A \\\"B\\\" \\x41\\t\"\n"
        "expect-text \"# not a comment\"\n"
        "expect-no-text \"Bad command\"\n"
        "expect-cursor 25 80\n"
        "screen out.txt\n"
        "screen-raw \"with space.bin\"\n"
        "\n");
    // The 13 source lines give 11 statements, as the comment line and the blank one yield none.
    // This must stop the test on failure, since the checks below index up to st[10].
    ASSERT_EQ(s.statements.size(), 11u);
    auto& st = s.statements;
    EXPECT_EQ(st[0].op, Op::on);
    EXPECT_EQ(st[0].text, "host");
    EXPECT_EQ(st[0].line, 2);
    EXPECT_EQ(st[1].op, Op::type);
    EXPECT_EQ(st[1].text, "dir\r");
    EXPECT_EQ(st[2].op, Op::key);
    EXPECT_EQ(st[2].chords, (std::vector<std::string>{"enter", "alt+x", "ctrl+break", "f12", "shift+3", "alt+."}));
    EXPECT_EQ(st[3].op, Op::wait);
    EXPECT_EQ(st[3].duration, 500 * pc::MS);
    EXPECT_EQ(st[4].op, Op::wait_text);
    EXPECT_EQ(st[4].text, "C:\\>");
    EXPECT_EQ(st[4].duration, 180 * pc::SEC);
    // Two layers of escapes: the C++ literal leaves \x41 and \t for the script parser, which turns
    // them into 'A' and a tab.
    EXPECT_EQ(st[5].text, "A \"B\" A\t");
    EXPECT_EQ(st[5].duration, DEFAULT_WAIT_TEXT);
    EXPECT_EQ(st[6].op, Op::expect_text);
    // Inside quotes a # is plain text, while the one after the type statement started a comment.
    EXPECT_EQ(st[6].text, "# not a comment");
    EXPECT_EQ(st[7].op, Op::expect_no_text);
    EXPECT_EQ(st[8].op, Op::expect_cursor);
    EXPECT_EQ(st[8].row, 25);
    EXPECT_EQ(st[8].col, 80);
    EXPECT_EQ(st[9].op, Op::screen);
    EXPECT_EQ(st[9].text, "out.txt");
    EXPECT_EQ(st[10].op, Op::screen_raw);
    EXPECT_EQ(st[10].text, "with space.bin");
    EXPECT_EQ(st[10].line, 12);
}

TEST(Script, Durations) {
    EXPECT_EQ(parse_duration("2s"), 2 * pc::SEC);
    EXPECT_EQ(parse_duration("3m"), 180 * pc::SEC);
    EXPECT_EQ(parse_duration("1.5s"), 1500 * pc::MS);
    EXPECT_EQ(parse_duration("0ms"), 0);
    // Refused are a missing number or unit, an unknown unit, a sign, a second decimal point and
    // anything after the unit.
    for (const char* bad : {"", "s", "5", "5h", "-1s", "1..2s", "1s2", "ms"}) EXPECT_FALSE(parse_duration(bad)) << bad;
}

TEST(Script, ErrorsCarryTheLineNumber) {
    // `words` is a fragment the message must contain, not the whole message.
    struct Case { const char* source; int line; const char* words; };
    const Case cases[] = {
        {"frobnicate", 1, "unknown statement"},
        {"\n\non mars", 3, "unknown PC"},
        {"type dir", 1, "double quotes"},
        {"type \"dir", 1, "not closed"},
        {"type \"\\q\"", 1, "unknown escape"},
        {"type \"\\x4\"", 1, "two hex digits"},
        {"type \"\\x80\"", 1, "cannot type"},
        {"type \"a\" \"b\"", 1, "usage"},
        {"# ok\nkey", 2, "usage"},
        {"key enter bogus", 1, "unknown key 'bogus'"},
        {"wait", 1, "usage"},
        {"wait 10", 1, "bad duration"},
        {"wait-text \"x\" soon", 1, "bad duration"},
        {"wait-text \"\"", 1, "empty"},
        {"expect-text \"a\\nb\"", 1, "one row"},
        {"expect-cursor 1", 1, "usage"},
        {"expect-cursor 0 1", 1, "out of"},
        {"expect-cursor 1 x", 1, "number"},
        {"expect-cursor 26 1", 1, "out of"},
        {"screen", 1, "usage"},
        {"\"type\"", 1, "starts with a word"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.source);
        try {
            parse_script(c.source);
            ADD_FAILURE() << "accepted";
        } catch (const ScriptError& e) {
            EXPECT_EQ(e.line, c.line);
            EXPECT_NE(std::string(e.what()).find(c.words), std::string::npos) << e.what();
            // Searching backwards from position 0 can match only at the start, so this is a prefix
            // check.
            EXPECT_EQ(std::string(e.what()).rfind("line " + std::to_string(c.line) + ": ", 0), 0u) << e.what();
        }
    }
}

TEST(Script, PcNamesMustExistInThisRun) {
    Script s = parse_script("on pc\ntype \"x\"\non host\n");
    // "host" is in the list but "pc" is not, and one missing name is enough to throw.
    EXPECT_THROW(check_pc_names(s, {"host", "remote"}), ScriptError);
    try {
        check_pc_names(s, {"pc"});
        ADD_FAILURE();
    } catch (const ScriptError& e) {
        // With only "pc" present the first bad name is "host", on the third line.
        EXPECT_EQ(e.line, 3);
    }
}

TEST(Script, ArbitraryBytesParseOrFailCleanly) {
    // The fixed seed makes a failing round repeat on the next run.
    std::mt19937 rng(7);
    const std::string alphabet = "onhostypekwaitexpcrusn-\" \\x0123456789abcdefms+.#\n\r\t";
    for (int round = 0; round < 3000; ++round) {
        std::string src;
        size_t len = rng() % 80;
        // About one character in eight is an arbitrary byte; the others come from letters and
        // signs that statements use.
        for (size_t i = 0; i < len; ++i)
            src += rng() % 8 ? alphabet[rng() % alphabet.size()] : char(rng());
        // Only ScriptError is caught, so another exception type would fail the test.
        try {
            Script s = parse_script(src);
            for (auto& st : s.statements) EXPECT_GE(st.line, 1);
        } catch (const ScriptError& e) {
            EXPECT_GE(e.line, 1);
        }
    }
}
