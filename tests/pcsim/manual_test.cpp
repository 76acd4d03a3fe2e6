// The manual keeps up with the program: everything the option and script
// parsers take, every key name and modem plug word is in it, --help points
// to it, and its worked example runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <regex>
#include <sstream>

#include "pcsim/headless.h"
#include "pcsim/options.h"
#include "pcsim/rig.h"
#include "pcsim/script.h"
#include "platform/keyboard.h"
#include "platform/plugs/modem_profile.h"
#include "test_util.h"

using namespace pcsim;

namespace {

// The page as a reader sees its words: roff escapes taken out.
std::string manual_text() {
    std::string s = pcsim_test::read_file(PCSIM_MANUAL);
    const std::pair<const char*, const char*> escapes[] = {
        {"\\-", "-"}, {"\\e", "\\"}, {"\\fB", ""}, {"\\fI", ""}, {"\\fR", ""},
        {"\\fP", ""}, {"\\&", ""},   {"\\(dq", "\""}, {"\\(mu", "x"},
    };
    // The search resumes after the replacement, so inserted text is not matched again by the same
    // escape. When the replacement is empty the position stays put, which catches two escapes
    // standing side by side.
    for (auto& [from, to] : escapes)
        for (size_t i = 0; (i = s.find(from, i)) != std::string::npos; i += std::strlen(to))
            s.replace(i, std::strlen(from), to);
    return s;
}

// The text from the heading `title` (".SH" or ".SS") to the next heading.
std::string section(const std::string& page, const std::string& title) {
    // The newlines on both sides make the title match a whole line only, not a mention of it in
    // running text.
    size_t a = page.find("\n" + title + "\n");
    // An empty section makes each word looked up in it fail by name, so a renamed heading shows up
    // as test failures.
    if (a == std::string::npos) return "";
    // Starting at a + 1 skips the section's own heading. "\n.S" matches .SH and .SS alike, so the
    // text of an .SH section stops at its first subsection.
    size_t b = page.find("\n.S", a + 1);
    return page.substr(a, b == std::string::npos ? std::string::npos : b - a);
}

// Finds `word` only between blanks, commas, parentheses or the ends of the text, so "--com1" is
// not found inside "--host-com1". The word is escaped first, turning "alt+." into "alt\+\.", so
// that its punctuation is matched literally. A full stop does not end a word here: the manual must
// show the word at least once without one behind it.
bool has_word(const std::string& text, const std::string& word) {
    std::regex w("(^|[\\s,(])" + std::regex_replace(word, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)") +
                 "($|[\\s,)])");
    return std::regex_search(text, w);
}

// Splits "a, b" into "a" and "b", dropping the blanks before each name. An entry must hold
// something other than spaces, because substr throws when find_first_not_of finds nothing.
std::vector<std::string> split_list(const std::string& s) {
    std::vector<std::string> out;
    std::stringstream in(s);
    for (std::string w; std::getline(in, w, ',');) out.push_back(w.substr(w.find_first_not_of(' ')));
    return out;
}

}  // namespace

TEST(Manual, NamesEverythingTheParsersTake) {
    std::string page = manual_text();
    ASSERT_FALSE(page.empty()) << PCSIM_MANUAL;
    std::string options = section(page, ".SH OPTIONS");
    // The expected words come from the parsers' own lists, so a new option, statement or key name
    // fails here until the manual has it.
    for (auto& o : option_names()) EXPECT_TRUE(has_word(options, o)) << o;
    std::string statements = section(page, ".SS Statements");
    for (auto& w : script_statement_words()) EXPECT_TRUE(has_word(statements, w)) << w;
    std::string keys = section(page, ".SS Key names");
    for (auto k : pc::key_names()) EXPECT_TRUE(has_word(keys, std::string(k))) << k;
    std::string plugs = section(page, ".SH PLUGS");
    // A plain search, because words such as "tcp:" are prefixes with an address straight after the
    // colon, which has_word would not accept.
    for (const char* p : {"none", "loopback", "tcp:", "listen:", "tty:", "pty", "modem"})
        EXPECT_NE(plugs.find(p), std::string::npos) << p;
    for (auto& n : split_list(pc::modem_profile_names())) EXPECT_TRUE(has_word(plugs, n)) << n;
    for (auto& n : split_list(pc::modem_fault_names())) EXPECT_TRUE(has_word(plugs, n)) << n;
    for (const char* s : {".SH TERMINAL KEYS", ".SH LINE LOG", ".SH EXIT STATUS", ".SH FILES", ".SS Durations"})
        EXPECT_NE(page.find(s), std::string::npos) << s;
}

TEST(Manual, HelpPointsToItAndNamesTheDefaults) {
    std::string help = usage_text();
    for (const char* s : {"docs/pcsim.1", "$XDG_DATA_HOME/pcsim/", "tcp:HOST:PORT", "listen:[HOST:]PORT", "tty:PATH",
                          "pty", "loopback", "none"})
        EXPECT_NE(help.find(s), std::string::npos) << s;
    for (auto& n : split_list(pc::modem_profile_names())) EXPECT_NE(help.find(n), std::string::npos) << n;
    for (auto& n : split_list(pc::modem_fault_names())) EXPECT_NE(help.find(n), std::string::npos) << n;
    // Still a page.
    EXPECT_LE(std::count(help.begin(), help.end(), '\n'), 45);
    std::istringstream lines(help);
    for (std::string l; std::getline(lines, l);) EXPECT_LE(l.size(), 100u) << l;
}

TEST(Manual, WorkedExampleRuns) {
    std::string example = section(manual_text(), ".SS Example");
    size_t a = example.find(".nf\n"), b = example.find(".fi\n");
    ASSERT_NE(a, std::string::npos);
    ASSERT_NE(b, std::string::npos);
    // The 4 is the length of ".nf\n", so the script starts after that request and ends just before
    // ".fi".
    std::string script = example.substr(a + 4, b - a - 4);
    // The rig below is built with --pair by hand, so the example has to tell its reader to use
    // that option too.
    ASSERT_NE(script.find("--pair"), std::string::npos) << script;
    pcsim_test::TempDir d;
    // Sends the screen dump to the temporary directory, where the last check reads it, instead of
    // the directory the test runs in.
    script = std::regex_replace(script, std::regex("screen remote.txt"), "screen " + d / "remote.txt");
    Options o = parse_options({"--pair", "--drive", d.path});
    Rig rig(o);
    std::ostringstream err;
    EXPECT_EQ(run_script(rig, parse_script(script), "example", err), 0) << err.str();
    EXPECT_NE(pcsim_test::read_file(d / "remote.txt").find("hello"), std::string::npos);
}
