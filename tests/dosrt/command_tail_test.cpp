// A .COM program's arguments are split from the command tail exactly as the
// simulated DOS splits them for its programs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dosrt/command_tail.h"
#include "platform/dos/cmdline.h"

namespace {

std::vector<std::string> split(const std::string& tail, int text_size = 130, int max_args = 40) {
    std::vector<char> text(size_t(text_size), '#');
    std::vector<char*> argv(size_t(max_args) + 1, nullptr);
    int n = dosrt::command_tail_split(tail.data(), int(tail.size()), text.data(), text_size, argv.data(), max_args);
    std::vector<std::string> out;
    for (int i = 0; i < n; ++i) out.emplace_back(argv[size_t(i)]);
    if (n < max_args) {
        EXPECT_EQ(argv[size_t(n)], nullptr);
    }
    return out;
}

TEST(CommandTail, SplitsAsTheSimulatedDos) {
    const char* tails[] = {
        "",
        "   ",
        " 96 1 19200 N 8 1 1",
        " a\tb  c\t",
        " \"two words\" three",
        " say\"one \"two",
        " a\\\"b",
        " a\\\\\"b c\"",
        " a\\\\\\\"b",
        " back\\slash\\ end\\",
        " \"\" empty",
        " \"unclosed quote",
        " first\rignored after the carriage return",
        " T",
    };
    for (const char* t : tails) EXPECT_EQ(split(t), pc::dos::split_command_tail(t)) << "tail [" << t << "]";
}

TEST(CommandTail, WhatDoesNotFitIsDropped) {
    EXPECT_EQ(split(" a b c d", 130, 2), (std::vector<std::string>{"a", "b"}));
    // Each argument keeps its terminating zero inside the text buffer.
    EXPECT_EQ(split(" abcdef gh", 5), (std::vector<std::string>{"abcd"}));
    EXPECT_EQ(split(" ab cd ef", 6), (std::vector<std::string>{"ab", "cd"}));
    // The longest tail DOS keeps: 126 characters of one-letter arguments.
    std::string longest;
    for (int i = 0; i < 63; ++i) longest += " x";
    EXPECT_EQ(split(longest, 130, 40).size(), 40u);
    EXPECT_EQ(split(longest, 130, 63), pc::dos::split_command_tail(longest));
}

}  // namespace
