// The DOS programs' C library, held against the host's own for the same
// calls.
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "dosrt/libc/libc.h"

namespace {

// Formats the same arguments with both libraries and compares the whole buffers, not just the
// text. The '#' filler makes a stray write after the terminating zero or beyond size show as a
// difference. size may be at most 64, the length of both buffers.
template <class... A>
void same_as_host(size_t size, const char* fmt, A... args) {
    char ours[64], host[64];
    std::memset(ours, '#', sizeof ours);
    std::memset(host, '#', sizeof host);
    int n_ours = dosrt_snprintf(ours, size, fmt, args...);
    int n_host = std::snprintf(host, size, fmt, args...);
    EXPECT_EQ(n_ours, n_host) << fmt;
    EXPECT_EQ(std::string(ours, sizeof ours), std::string(host, sizeof host)) << fmt;
}

TEST(DosLibc, FormatsEveryConversionTheProgramsUseAsCDoes) {
    // INT_MIN is the value whose magnitude does not fit an int, so a plain negation would
    // overflow.
    for (int v : {0, 7, -1, 42, -305, INT_MAX, INT_MIN}) {
        same_as_host(64, "%d|%i", v, v);
        same_as_host(64, "[%5d][%-5d][%05d][%+d][% d]", v, v, v, v, v);
        // A precision of 0 prints no digits for the value 0, which gives "[0000][][  0]".
        same_as_host(64, "[%4.4d][%.0d][%3d]", v, v, v);
        same_as_host(64, "[%x][%X][%08X][%u]", unsigned(v), unsigned(v), unsigned(v), unsigned(v));
    }
    same_as_host(64, "[%*d][%-*d][%.*d]", 6, 12, 6, 12, 4, 12);
    same_as_host(64, "[%ld][%lx][%lu]", LONG_MIN, 0xDEADBEEFul, ULONG_MAX);
    // The length modifiers cut the value down first: 70000 becomes 4464 as a short, and 300
    // becomes 44 as a signed char.
    same_as_host(64, "[%hd][%hu][%hhd]", 70000, 70000, 300);
    same_as_host(64, "[%c][%3c][%-3c]", 'A', 'b', 'c');
    same_as_host(64, "[%s][%10s][%-10s][%.3s]", "text", "right", "left", "cut here");
    same_as_host(64, "100%% of %s", "it");
    same_as_host(64, "Setting Port %d , Port address %X to baud rate %d", 1, 0x3F8, 2400);
}

TEST(DosLibc, FormatCountsWhatDoesNotFitAndAlwaysEndsTheText) {
    // The result is the full length, 18, although only "somethi" and the zero fit in 8 bytes.
    same_as_host(8, "%s and more", "something");
    same_as_host(1, "%d", 12345);
    same_as_host(5, "%-8d|", 3);
    char untouched[4] = {'x', 'y', 'z', 0};
    // With size 0 not even the terminating zero may be written, yet the count is still returned.
    EXPECT_EQ(dosrt_snprintf(untouched, 0, "%d", 99), 2);
    EXPECT_STREQ(untouched, "xyz");
}

TEST(DosLibc, StrtolParsesAsCDoes) {
    struct Case {
        const char* text;
        int base;
    };
    // Base 0 takes the base from the prefix, so "0x1F" is 31 and "017" is 15. The two very long
    // numbers must stop at the limits of long.
    const Case cases[] = {
        {"123", 10},   {"  -42x", 10},  {"+7", 10},    {"0x1F", 16}, {"0x1F", 0}, {"017", 0},
        {"zZ", 36},    {"", 10},        {"-", 10},     {"0x", 16}, {"\t\n 99", 0},
        {"99999999999999999999999", 10}, {"-99999999999999999999999", 10},      {"19200 N", 10},
    };
    for (const Case& c : cases) {
        char *end_ours = nullptr, *end_host = nullptr;
        long ours = dosrt_strtol(c.text, &end_ours, c.base);
        long host = std::strtol(c.text, &end_host, c.base);
        EXPECT_EQ(ours, host) << c.text << " base " << c.base;
        // Offsets show where parsing stopped: 5 for "19200 N", and 0 where no number was found.
        EXPECT_EQ(end_ours - c.text, end_host - c.text) << c.text << " base " << c.base;
    }
    EXPECT_EQ(dosrt_strtol("2400", nullptr, 10), 2400);
    // A base C does not define parses nothing.
    char* end = nullptr;
    const char* twelve = "12";
    EXPECT_EQ(dosrt_strtol(twelve, &end, 1), 0);
    EXPECT_EQ(end, twelve);
}

TEST(DosLibc, MemoryAndStringFunctions) {
    char b[16];
    std::memcpy(b, "abcdefghij", 11);
    dosrt_memmove(b + 2, b, 6);  // forwards over itself
    // A plain copy from the low end would read bytes it had already overwritten and give
    // "ababababij".
    EXPECT_STREQ(b, "ababcdefij");
    std::memcpy(b, "abcdefghij", 11);
    dosrt_memmove(b, b + 3, 6);  // backwards over itself
    // Here a copy from the high end would go wrong, giving "ghighighij".
    EXPECT_STREQ(b, "defghighij");
    EXPECT_EQ(dosrt_memset(b, 'q', 3), b);
    EXPECT_EQ(std::string(b, 4), "qqqg");
    EXPECT_EQ(dosrt_memcpy(b, "xy", 2), b);

    // Stricter than C, which promises only the sign of the result.
    EXPECT_EQ(dosrt_memcmp("abc", "abd", 3), -1);
    EXPECT_EQ(dosrt_memcmp("ab\xF0", "ab\x10", 3), 1) << "bytes compare unsigned";
    EXPECT_EQ(dosrt_memcmp("abc", "abd", 2), 0);
    EXPECT_LT(dosrt_strcmp("COM1", "COM2"), 0);
    // As a signed char 0xE9 would be negative and sort before "e".
    EXPECT_GT(dosrt_strcmp("\xE9", "e"), 0);
    EXPECT_GT(dosrt_strcmp("ab", "a"), 0);
    EXPECT_EQ(dosrt_strcmp("OK", "OK"), 0);
    EXPECT_EQ(dosrt_strlen(""), 0u);
    EXPECT_EQ(dosrt_strlen("CONNECT 2400"), 12u);

    const char* text = "RING\r\nCONNECT 2400\r\n";
    EXPECT_EQ(dosrt_strstr(text, "CONNECT"), text + 6);
    EXPECT_EQ(dosrt_strstr(text, ""), text);
    EXPECT_EQ(dosrt_strstr(text, "NO CARRIER"), nullptr);
    EXPECT_EQ(dosrt_strstr("aaab", "aab"), std::strstr("aaab", "aab"));
    // The search must stop at the text's terminating zero when the needle is longer.
    EXPECT_EQ(dosrt_strstr("ab", "abc"), nullptr);
}

}  // namespace
