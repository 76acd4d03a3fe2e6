// The DOS prompt on a simulated PC, driven by scripts as a user would type.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "pcsim/headless.h"
#include "pcsim/options.h"
#include "pcsim/rig.h"
#include "platform/dos/dos.h"
#include "platform/video.h"
#include "test_util.h"

using namespace pcsim;
using pcsim_test::TempDir;
using pcsim_test::write_file;

namespace {

// What one script run leaves behind: the return value of run_script, the error text it wrote, and
// the PC's final screen as text. Tests print the last two when a check fails, since the rig itself
// is gone by then.
struct Outcome {
    int status;
    std::string err;
    std::string screen;
};

// `programs` registers a test's own programs on the PC.
Outcome run(const std::vector<std::string>& args, const std::string& script,
        const std::function<void(pc::Dos&)>& programs = nullptr) {
    // The hook goes into the options before the Rig is built from them, and only the first PC gets
    // it. A null `programs` simply leaves that PC with an empty hook.
    Options o = parse_options(args);
    o.pcs.front().programs = programs;
    Rig rig(o);
    std::ostringstream err;
    int st = run_script(rig, parse_script(script), "test", err);
    // The screen is read after the script has ended but while the rig is still alive; the rig and
    // its machine are destroyed on return, so the text has to leave as a copy.
    return {st, err.str(), screen_text_lines(*rig.pcs().front().machine)};
}

// A resident test program: stays with 0x40 paragraphs.
class Stay : public pc::Program {
public:
    // DOS function 31h in AH ends the program but keeps DX paragraphs of it in memory, with AL as
    // the exit code. It prints nothing, so a script has no text of its own to wait for.
    int main(int, char**) override {
        pc::Regs r;
        r.ax = 0x3100;
        r.dx = 0x40;
        int86(0x21, r);
        return 0;
    }
    pc::ImageLayout image() const override { return {0x10, 0x10, {}}; }
};

// Waits for a key through DOS, then says so.
class WaitKey : public pc::Program {
public:
    // Function 01h reads a key and echoes it, and is where Ctrl+C can break the program; function
    // 02h then prints DL. Typing x therefore shows "x!" and ends with 7, while a break in the
    // first call leaves neither the "!" nor the 7.
    int main(int, char**) override {
        pc::Regs r;
        r.ah = 0x01;
        int86(0x21, r);
        pc::Regs w;
        w.ah = 0x02;
        w.dl = '!';
        int86(0x21, w);
        return 7;
    }
    pc::ImageLayout image() const override { return {0x10, 0x10, {}}; }
};

}  // namespace

TEST(Shell, CtrlCEndsTheProgramNotThePrompt) {
    TempDir d;
    // In these scripts the C++ literal's four backslashes reach the script as two, which stand for
    // one on the screen, and \\r reaches it as \r, the Enter key. The "!" check has to come before
    // the second waitkey, which does print one. Waiting for "[0]" or "[7]" cannot match the typed
    // command, which holds %errorlevel% between the brackets.
    Outcome r = run({"--drive", d.path},
                    "wait-text \"C:\\\\>\"\n"
                    "type \"abc\"\n"
                    "key ctrl+c\n"
                    "wait 300ms\n"
                    "expect-text \"C:\\\\>abc^C\"\n"
                    "type \"waitkey\\r\"\n"
                    "wait 300ms\n"
                    "key ctrl+c\n"
                    "wait 300ms\n"
                    "type \"echo [%errorlevel%]\\r\"\n"
                    "wait-text \"[0]\"\n"      // ended by the break, not by its own return
                    "expect-no-text \"!\"\n"
                    "type \"waitkey\\r\"\n"
                    "wait 300ms\n"
                    "type \"x\"\n"
                    "wait-text \"x!\"\n"
                    "type \"echo [%errorlevel%]\\r\"\n"
                    "wait-text \"[7]\"\n",
                    [](pc::Dos& dos) {
                        // Registered in capitals, though the script types the name in small
                        // letters. The factory makes a new WaitKey at each call, so no state
                        // passes from the first run to the second.
                        dos.register_program("WAITKEY", [] { return std::make_unique<WaitKey>(); });
                    });
    // The text searched for next spans two rows: "C:\>abc^C" is 9 characters and 71 spaces fill
    // the row to 80, so the prompt after the line break must be on the very next row.
    EXPECT_EQ(r.status, 0) << r.err << r.screen;
    // The prompt comes again at once, on the next row.
    EXPECT_NE(r.screen.find("C:\\>abc^C" + std::string(71, ' ') + "\nC:\\>waitkey"), std::string::npos) << r.screen;
}

TEST(Shell, BuiltIns) {
    TempDir d;
    // The size matters to the DIR check below: 18 characters and 11 characters, each with a
    // two-byte line end, make 20 + 13 = 33 bytes.
    write_file(d / "HELLO.TXT", "Hello from drive C\r\nsecond line\r\n");
    // The final cls has no text to wait for, hence the fixed wait before checking that "Hello" is
    // gone. The cursor is counted from 1: a four-character prompt on the top row leaves it at row
    // 1, column 5.
    Outcome r = run({"--drive", d.path},
                "wait-text \"C:\\\\>\"\n"
                "type \"ver\\r\"\n"
                "wait-text \"DOS Version 3.30\"\n"
                "type \"dir\\r\"\n"
                "wait-text \"File(s)\"\n"
                "expect-text \"HELLO    TXT        33\"\n"
                "type \"cls\\rdir /w *.txt\\r\"\n"
                "wait-text \"1 File(s)\"\n"
                "expect-text \"HELLO    TXT\"\n"
                "type \"type hello.txt\\r\"\n"
                "wait-text \"second line\"\n"
                "expect-text \"Hello from drive C\"\n"
                "type \"echo  spaced  words\\r\"\n"
                "wait-text \" spaced  words\"\n"
                "type \"echo\\r\"\n"
                "wait-text \"ECHO is on\"\n"
                "type \"frobnicate\\r\"\n"
                "wait-text \"Bad command or file name\"\n"
                "type \"type nothere.txt\\r\"\n"
                "wait-text \"File not found - NOTHERE.TXT\"\n"
                "type \"help\\r\"\n"
                "wait-text \"Programs:\"\n"
                "expect-text \"TERM\"\n"
                "type \"cls\\r\"\n"
                "wait 1s\n"
                "expect-no-text \"Hello\"\n"
                "expect-text \"C:\\\\>\"\n"
                "expect-cursor 1 5\n");
    EXPECT_EQ(r.status, 0) << r.err;
}

// DIR of a folder lists what is in it, with the folder in the header, named
// with or without the trailing backslash.
TEST(Shell, DirOfAFolder) {
    TempDir d;
    std::filesystem::create_directories(d / "SUB");
    std::filesystem::create_directories(d / "EMPTY");
    // Five bytes, the size that the "dir sub" case expects in its listing.
    write_file(d / "SUB/INNER.TXT", "12345");
    write_file(d / "SUB/OTHER.DAT", "1");
    write_file(d / "TOP.TXT", "top");
    // After `command` has run, each text in `shown` must be on the screen and none of those in
    // `not_shown`.
    struct Case { const char* command; std::vector<const char*> shown, not_shown; };
    // An empty folder and a pattern without a match are told apart: "dir empty" still gives a
    // header and "0 File(s)", while "dir *.xyz" gives only "File not found". A missing folder
    // gives "Path not found". For "dir sub", "<DIR>" must be absent, so no directory entries may
    // be listed there.
    const Case cases[] = {
        {"dir sub", {"Directory of  C:\\SUB", "INNER    TXT         5", "OTHER    DAT", "2 File(s)"}, {"TOP", "<DIR>"}},
        {"dir sub\\", {"Directory of  C:\\SUB", "INNER    TXT", "2 File(s)"}, {"TOP"}},
        {"dir c:\\sub\\*.txt", {"Directory of  C:\\SUB", "INNER    TXT", "1 File(s)"}, {"OTHER"}},
        {"dir empty", {"Directory of  C:\\EMPTY", "0 File(s)"}, {"File not found"}},
        {"dir", {"Directory of  C:\\", "SUB          <DIR>", "TOP      TXT"}, {"INNER"}},
        {"dir nothere\\", {"Path not found"}, {"File(s)"}},
        {"dir *.xyz", {"File not found"}, {"File(s)"}},
    };
    // Writes a text as a script string by doubling its backslashes, so C:\SUB becomes "C:\\SUB".
    // The step of 2 passes over both the inserted backslash and the old one; a smaller step would
    // find the same one again without end. Double quotes are not escaped, so the texts must not
    // contain any.
    auto quoted = [](std::string t) {
        for (size_t i = 0; (i = t.find('\\', i)) != std::string::npos; i += 2) t.insert(i, 1, '\\');
        return "\"" + t + "\"";
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.command);
        // The wait before the checks is needed above all for `not_shown`: on a screen the command
        // has not yet written to, those checks would pass without proving anything.
        std::string script = "wait-text \"C:\\\\>\"\ntype " + quoted(std::string(c.command) + "\r") + "\nwait 1s\n";
        for (auto* t : c.shown) script += "expect-text " + quoted(t) + "\n";
        for (auto* t : c.not_shown) script += "expect-no-text " + quoted(t) + "\n";
        // Each case runs on a new rig over the same folder, so output from an earlier command
        // cannot satisfy or spoil a later check.
        Outcome r = run({"--drive", d.path}, script);
        EXPECT_EQ(r.status, 0) << r.err;
    }
}

TEST(Shell, ErrorLevelOfTheLastProgram) {
    TempDir d;
    // The value is 0 before any program has run and 1 after the failed TERM. The name is typed
    // once in small letters and once in capitals, and both must be replaced.
    Outcome r = run({"--drive", d.path},
                "wait-text \"C:\\\\>\"\n"
                "type \"echo [%errorlevel%]\\r\"\n"
                "wait-text \"[0]\"\n"
                "type \"term 9\\r\"\n"          // a usage error: exit code 1
                "wait-text \"usage: TERM\"\n"
                "type \"echo [%ERRORLEVEL%]\\r\"\n"
                "wait-text \"[1]\"\n");
    EXPECT_EQ(r.status, 0) << r.err << r.screen;
}

TEST(Shell, MemShowsResidentPrograms) {
    TempDir d;
    // STAY prints nothing, so a fixed wait gives it time to become resident before MEM runs. It
    // keeps 0x40 = 64 paragraphs of 16 bytes, which MEM must show as 1,024.
    Outcome r = run({"--drive", d.path},
                "wait-text \"C:\\\\>\"\n"
                "type \"stay\\r\"\n"
                "wait 500ms\n"
                "type \"mem\\r\"\n"
                "wait-text \"bytes free\"\n"
                "expect-text \"STAY\"\n"
                "expect-text \"COMMAND\"\n"
                "expect-text \"1,024\"\n",   // 0x40 paragraphs
                [](pc::Dos& dos) {
                    dos.register_program("STAY", [] { return std::make_unique<Stay>(); });
                });
    EXPECT_EQ(r.status, 0) << r.err << r.screen;
}

TEST(Shell, AutoexecThenExecLines) {
    TempDir d;
    // Lines run while echo is off must leave only their output, and the @ hides the first line
    // itself. After "echo on", the command must be shown behind the prompt again.
    write_file(d / "AUTOEXEC.BAT",
               "@echo off\r\n"
               "rem nothing to see\r\n"
               "echo first from autoexec\r\n"
               "echo on\r\n"
               "echo second\r\n");
    // "ver" is the last command to run, so once its output appears the earlier lines have been
    // carried out and can be checked.
    Outcome r = run({"--drive", d.path, "--exec", "echo from exec", "--exec", "ver"},
                "wait-text \"DOS Version\"\n"
                "expect-text \"first from autoexec\"\n"
                "expect-no-text \"rem nothing\"\n"
                "expect-no-text \"echo off\"\n"
                "expect-text \"C:\\\\>echo second\"\n"  // echo is on again
                "expect-text \"C:\\\\>echo from exec\"\n"
                "wait 1s\n");
    EXPECT_EQ(r.status, 0) << r.err << r.screen;
    // AUTOEXEC first, then the exec lines, in order.
    auto at = [&](const char* s) { return r.screen.find(s); };
    // For a text that is not there `find` gives npos, the largest value, so a missing left side
    // fails the comparison.
    EXPECT_LT(at("first from autoexec"), at("from exec"));
    EXPECT_LT(at("C:\\>echo from exec"), at("C:\\>ver"));
}

TEST(Shell, ExitEndsThePc) {
    TempDir d;
    Options o = parse_options({"--drive", d.path});
    // Built here rather than through run(), because the rig must outlive the script to be asked
    // whether its PC has stopped.
    Rig rig(o);
    std::ostringstream err;
    EXPECT_EQ(run_script(rig, parse_script("wait-text \"C:\\\\>\"\ntype \"exit\\r\"\nwait 1s\n"), "t", err), 0);
    EXPECT_TRUE(rig.all_stopped());
}

TEST(Script, FailedExpectationsReportLineAndScreen) {
    TempDir d;
    struct Case { const char* script; const char* words; };
    // Script lines count from 1, and a message names the line that failed. In the last case the
    // cursor is at 1 5, just after the four-character prompt.
    const Case cases[] = {
        {"wait-text \"C:\\\\>\"\nexpect-text \"no such thing\"\n", "line 2: expected \"no such thing\""},
        {"wait-text \"C:\\\\>\"\nexpect-no-text \"C:\\\\>\"\n", "line 2: did not expect"},
        {"wait-text \"never\" 2s\n", "line 1: \"never\" did not appear"},
        {"wait-text \"C:\\\\>\"\nexpect-cursor 10 10\n", "line 2: expected the cursor at 10 10, it is at 1 5"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.script);
        Outcome r = run({"--drive", d.path}, c.script);
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find(c.words), std::string::npos) << r.err;
        // Whatever the failure, the report also carries the PC's screen under its name, with the
        // prompt at the start of the first row.
        EXPECT_NE(r.err.find("screen of pc:\nC:\\>"), std::string::npos) << r.err;
    }
}

TEST(Script, ScreenFilesAndKeys) {
    TempDir d;
    // Backspace removes the "c" and shift+3 types "#", so the command that runs is "echo ab#".
    Outcome r = run({"--drive", d.path},
                "wait-text \"C:\\\\>\"\n"
                "type \"echo abc\"\n"
                "key backspace shift+3 enter\n"
                "wait-text \"ab#\"\n"
                "screen " + d / "s.txt" + "\n"
                "screen-raw " + d / "s.bin" + "\n");
    // Stops here on failure, as the files read below may then not have been written.
    ASSERT_EQ(r.status, 0) << r.err;
    std::string txt = pcsim_test::read_file(d / "s.txt");
    // One line end for each of the 25 rows.
    EXPECT_EQ(std::count(txt.begin(), txt.end(), '\n'), 25);
    EXPECT_EQ(txt.rfind("C:\\>echo ab#", 0), 0u);
    std::string raw = pcsim_test::read_file(d / "s.bin");
    // The raw form has two bytes a cell, the character and then its attribute: 80 x 25 x 2 = 4000.
    // The prompt's four cells thus fill the first 8 bytes, each character followed by 0x07.
    ASSERT_EQ(raw.size(), 4000u);
    EXPECT_EQ(raw.substr(0, 8), std::string("C\x07:\x07\\\x07>\x07", 8));
}
