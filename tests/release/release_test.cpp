// The DOS release archive, made from stand-in programs in a scratch folder:
// what it holds, and README.TXT in the form a DOS user can read.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

namespace {
namespace fs = std::filesystem;

struct Shell {
    // The command's exit code, or -1 if it could not be started or did not exit normally.
    int status;
    std::string out;
};

// The script and unzip take only paths this test made itself.
Shell run(const std::string& command) {
    Shell r{-1, {}};
    // Error output is joined to the normal output, so a test can look for messages in out and show
    // them when it fails.
    FILE* p = popen((command + " 2>&1").c_str(), "r");
    if (!p) return r;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
    int st = pclose(p);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
}

// Binary bytes, a zero among them, so a text-mode copy would show.
std::string stand_in(const std::string& name) { return name + std::string(" stand-in\xE9\x00\r\n", 13); }

// Keeps blanks in a path from splitting it in the shell; the path itself must hold no single
// quote.
std::string quote(const fs::path& p) { return "'" + p.string() + "'"; }

class ReleaseArchive : public ::testing::Test {
protected:
    void SetUp() override {
        scratch = fs::path(::testing::TempDir()) / "gv_release_test";
        // Clears what a run that broke off may have left, so that an old archive cannot pass for a
        // new one.
        fs::remove_all(scratch);
        fs::create_directories(scratch / "dos");
        // One program more than the archive should hold: GVRFG.COM is there to show that the
        // script leaves it out.
        for (const char* name : {"GVH.COM", "GVR.COM", "VANDREL.COM", "GVTITLE.COM", "GVRFG.COM"})
            std::ofstream(scratch / "dos" / name, std::ios::binary) << stand_in(name);
    }
    void TearDown() override { fs::remove_all(scratch); }

    Shell release() {
        return run(std::string(GV_SOURCE_DIR) + "/scripts/release.sh --dos-dir " +
                   quote(scratch / "dos") + " --out " + quote(scratch / "out"));
    }
    // Must match the name the script builds from the version.
    fs::path archive() const { return scratch / "out" / ("gvpack-" + std::string(GV_VERSION) + ".zip"); }
    // unzip -p writes only the file's bytes. The status is not looked at, so on failure the result
    // is unzip's message, which the callers' comparisons would reject.
    std::string member(const std::string& name) {
        return run("unzip -p " + quote(archive()) + " " + name).out;
    }

    fs::path scratch;
};

TEST_F(ReleaseArchive, HoldsTheFourProgramsAndTheReadme) {
    Shell made = release();
    ASSERT_EQ(made.status, 0) << made.out;
    // The script must also say where it put the archive.
    EXPECT_NE(made.out.find(archive().string()), std::string::npos) << made.out;

    Shell list = run("unzip -Z1 " + quote(archive()));
    ASSERT_EQ(list.status, 0) << list.out;
    // A set, because the order within the archive does not matter.
    std::set<std::string> names;
    std::istringstream in(list.out);
    for (std::string line; std::getline(in, line);) names.insert(line);
    EXPECT_EQ(names, (std::set<std::string>{"GVH.COM", "GVR.COM", "VANDREL.COM", "GVTITLE.COM",
                                             "README.TXT"}));
    // The programs go in byte for byte.
    for (const char* name : {"GVH.COM", "VANDREL.COM"})
        EXPECT_EQ(member(name), stand_in(name)) << name;
}

// Walks the text byte by byte. A CR must bring its LF, and both are stepped over together, so an
// LF met on its own is an error.
TEST_F(ReleaseArchive, ReadmeIsInDosForm) {
    ASSERT_EQ(release().status, 0);
    std::string text = member("README.TXT");
    ASSERT_FALSE(text.empty());
    int line_no = 1;
    size_t column = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '\r') {
            ASSERT_TRUE(i + 1 < text.size() && text[i + 1] == '\n') << "lone CR in line " << line_no;
            ++i;
            ++line_no;
            column = 0;
            continue;
        }
        ASSERT_NE(c, '\n') << "LF without CR in line " << line_no;
        ASSERT_TRUE(c >= 0x20 && c < 0x7F) << "not plain ASCII in line " << line_no;
        // Counts before comparing: the 80th character of a line passes, the 81st fails.
        ASSERT_LE(++column, 80u) << "line " << line_no << " is wider than 80 columns";
    }
    // The loop would accept a last line without an ending; this does not.
    EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
    // What a DOS user looks for in it.
    for (const char* must : {"GVH.COM", "GVR.COM", "VANDREL.COM", "GVTITLE.COM", "386",
                             "null-modem", "ALT + .", "ALT-X", "GVH T", "GVR T", "VANDREL /B",
                             GV_VERSION})
        EXPECT_NE(text.find(must), std::string::npos) << must;
}

TEST_F(ReleaseArchive, AMissingProgramStopsTheReleaseAndNamesIt) {
    // Everything else stays in place, so the failure can only come from this one program.
    fs::remove(scratch / "dos" / "VANDREL.COM");
    Shell made = release();
    EXPECT_NE(made.status, 0);
    EXPECT_NE(made.out.find("VANDREL.COM"), std::string::npos) << made.out;
    // A failed release must leave no archive behind, not even a partial one.
    EXPECT_FALSE(fs::exists(archive()));
}

}  // namespace
