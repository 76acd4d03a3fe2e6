// Splitting a command tail into arguments: the rules, and what happens when
// the fixed buffers of a DOS program's start-up run out.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kit/command_tail.h"
#include "platform/dos/cmdline.h"

namespace {

std::vector<std::string> split(const std::string& tail, int text_size = 130, int max_args = 40) {
    // The filler shows up in the result if the splitter leaves out a terminating zero.
    std::vector<char> text(size_t(text_size), '#');
    std::vector<char*> argv(size_t(max_args) + 1, nullptr);
    int n = pc::dos::command_tail_split(tail.data(), int(tail.size()), text.data(), text_size, argv.data(), max_args);
    std::vector<std::string> out;
    for (int i = 0; i < n; ++i) out.emplace_back(argv[size_t(i)]);
    // The null after the last argument is checked only when fewer than max_args came back.
    if (n < max_args) {
        EXPECT_EQ(argv[size_t(n)], nullptr);
    }
    return out;
}

using Args = std::vector<std::string>;

TEST(CommandTail, SplitsAtBlanksWithQuotesAndBackslashesAsACRunTimeDoes) {
    struct Case {
        const char* tail;
        Args args;
    };
    // Backslashes are special only before a quote: each pair gives one, and an odd one left over
    // makes the quote literal. So two and a quote give one backslash and open a quoted part, while
    // three give a backslash and a plain quote.
    const Case cases[] = {
        {"", {}},
        {"   ", {}},
        {" 96 1 19200 N 8 1 1", {"96", "1", "19200", "N", "8", "1", "1"}},
        {" a\tb  c\t", {"a", "b", "c"}},
        {" \"two words\" three", {"two words", "three"}},
        {" say\"one \"two", {"sayone two"}},
        {" a\\\"b", {"a\"b"}},
        {" a\\\\\"b c\"", {"a\\b c"}},
        {" a\\\\\\\"b", {"a\\\"b"}},
        {" back\\slash\\ end\\", {"back\\slash\\", "end\\"}},
        {" \"\" empty", {"", "empty"}},
        {" \"unclosed quote", {"unclosed quote"}},
        {" first\rignored after the carriage return", {"first"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(split(c.tail), c.args) << "tail [" << c.tail << "]";
        EXPECT_EQ(pc::dos::split_command_tail(c.tail), c.args) << "tail [" << c.tail << "]";
    }
}

TEST(CommandTail, WhatDoesNotFitIsDropped) {
    EXPECT_EQ(split(" a b c d", 130, 2), (Args{"a", "b"}));
    // Each argument keeps its terminating zero inside the text buffer.
    EXPECT_EQ(split(" abcdef gh", 5), (Args{"abcd"}));
    // "ab" and "cd" with their zeros fill all 6 bytes, so "ef" is dropped whole and leaves no
    // empty argument.
    EXPECT_EQ(split(" ab cd ef", 6), (Args{"ab", "cd"}));
    // The longest tail DOS keeps: 126 characters of one-letter arguments.
    std::string longest;
    for (int i = 0; i < 63; ++i) longest += " x";
    // The 63 arguments need 126 bytes of text, which fit in 130; the limit of 40 arguments is what
    // cuts here.
    EXPECT_EQ(split(longest, 130, 40).size(), 40u);
    // With exactly 63 slots nothing is lost, so both splitters must agree.
    EXPECT_EQ(split(longest, 130, 63), pc::dos::split_command_tail(longest));
}

}  // namespace
