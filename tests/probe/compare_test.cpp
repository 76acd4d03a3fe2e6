// The comparison of two reports and the allow-list it applies.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "tests/probe/compare.h"

namespace {

using namespace probe;

// A list that fails to parse is recorded as a test failure, then replaced by an empty one so that
// the remaining cases still run.
std::vector<AllowEntry> allow(const char* text) {
    std::string err;
    auto a = parse_allow_list(text, err);
    EXPECT_TRUE(a.has_value()) << err;
    return a.value_or(std::vector<AllowEntry>{});
}

// Folds the differences into one string in their order, such as "a,b(allowed)", so a case checks
// names, order and allowance in a single comparison.
std::string names(const std::vector<Difference>& d) {
    std::string s;
    for (auto& x : d) s += (s.empty() ? "" : ",") + x.name + (x.allowed ? "(allowed)" : "");
    return s;
}

TEST(ProbeCompare, DifferencesAndWhatTheAllowListExplains) {
    // The two "rep" lines exercise matching by occurrence, and the shared prefix "keys " gives the
    // wildcard two names to cover.
    const std::string ours = "a: 1\r\nb: 2\r\nkeys x: 3\r\nkeys y: 4\r\nrep: 1\r\nrep: 2\r\nonly ours: 5\r\n";
    struct {
        const char* theirs;
        const char* allow;
        const char* want;
    } cases[] = {
        {"a: 1\r\nb: 2\r\nkeys x: 3\r\nkeys y: 4\r\nrep: 1\r\nrep: 2\r\nonly ours: 5\r\n", "", ""},
        // LF alone and the order of lines do not matter.
        {"b: 2\nkeys y: 4\na: 1\nkeys x: 3\nrep: 1\nrep: 2\nonly ours: 5\n", "", ""},
        {"a: 1\r\nb: 9\r\nkeys x: 3\r\nkeys y: 4\r\nrep: 1\r\nrep: 2\r\nonly ours: 5\r\n", "", "b"},
        // Repeated names compare in order.
        {"a: 1\r\nb: 2\r\nkeys x: 3\r\nkeys y: 4\r\nrep: 2\r\nrep: 1\r\nonly ours: 5\r\n", "", "rep,rep"},
        {"a: 1\r\nb: 2\r\nkeys x: 3\r\nkeys y: 4\r\nrep: 1\r\nrep: 2\r\n", "", "only ours"},
        {"a: 1\r\nb: 2\r\nkeys x: 3\r\nkeys y: 4\r\nrep: 1\r\nrep: 2\r\nonly ours: 5\r\nrep: 3\r\nnew: 1\r\n", "",
         "rep,new"},
        {"a: 0\r\nb: 0\r\nkeys x: 0\r\nkeys y: 0\r\nrep: 1\r\nrep: 2\r\nonly ours: 5\r\n",
         "# a comment\nb | dosbox | why\nkeys * | pcsim | why\n", "a,b(allowed),keys x(allowed),keys y(allowed)"},
        // An exact pattern is not a prefix.
        {"a: 1\r\nb: 2\r\nkeys x: 3\r\nkeys y: 4\r\nrep: 1\r\nrep: 2\r\nonly ours: 6\r\n", "only | both | why\n",
         "only ours"},
    };
    for (auto& c : cases) {
        auto d = compare_reports(ours, c.theirs, allow(c.allow));
        EXPECT_EQ(names(d), c.want) << c.theirs;
    }
    // With no name in common, the line of ours comes first and the one of theirs second, each with
    // its other side empty.
    auto d = compare_reports("a: 1\r\n", "b: 2\r\n", {});
    ASSERT_EQ(d.size(), 2u);
    EXPECT_EQ(d[0].ours, "1");
    EXPECT_FALSE(d[0].theirs.has_value());
    EXPECT_FALSE(d[1].ours.has_value());
    EXPECT_EQ(d[1].theirs, "2");
    EXPECT_NE(difference_table(d).find("DIFFERS  a: pcsim [1] dosbox [(none)]"), std::string::npos);
}

TEST(ProbeCompare, MalformedAllowListsAreRefused) {
    // The first two lack a bar and fail the split into fields. The other three split, then fail on
    // an empty pattern, an unknown AGREES word and an empty reason.
    for (const char* bad : {"a | dosbox\n", "a\n", " | dosbox | why\n", "a | maybe | why\n", "a | pcsim | \n"}) {
        std::string err;
        EXPECT_FALSE(parse_allow_list(bad, err).has_value()) << bad;
        // Searching backwards from 0 can match only at the beginning, so this is a prefix test.
        EXPECT_EQ(err.rfind("line 1: ", 0), 0u) << err;
    }
}

TEST(ProbeCompare, TheAllowListInUseIsWellFormed) {
    std::ifstream in(PROBE_ALLOW_LIST);
    ASSERT_TRUE(in) << PROBE_ALLOW_LIST;
    std::stringstream text;
    text << in.rdbuf();
    std::string err;
    auto a = parse_allow_list(text.str(), err);
    ASSERT_TRUE(a.has_value()) << err;
    // A file of blank and comment lines parses without error to zero entries, so success alone
    // would not show that the list has content.
    EXPECT_FALSE(a->empty());
}

}  // namespace
