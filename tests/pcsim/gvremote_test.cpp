// gvremote's hidden PC against a host PC running GVH, joined by a cable in
// one simulation: deterministic, virtual time only.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <memory>

#include "kit/program.h"
#include "pcsim/frame.h"
#include "pcsim/gvremote/remote_options.h"
#include "pcsim/gvremote/station.h"
#include "pcsim/rig.h"
#include "platform/dos/dos.h"
#include "platform/keyboard.h"
#include "platform/video.h"
#include "test_util.h"

using namespace pcsim;
using namespace pcsim_test;

namespace {

// Reads keys through the BIOS, as a DOS program waiting for one does, and
// keeps what the BIOS hands over: AH the scan code, AL the character.
class KeyReader : public pc::Program {
public:
    explicit KeyReader(std::vector<uint16_t>& got) : got_(got) {}
    int main(int, char**) override {
        for (;;) {
            pc::Regs r;
            r.ah = 0x00;
            int86(0x16, r);
            got_.push_back(r.ax);
        }
    }
    pc::ImageLayout image() const override { return {}; }

private:
    std::vector<uint16_t>& got_;
};

struct HostAndStation {
    explicit HostAndStation(const std::vector<std::string>& host_exec) {
        Options o;
        o.pair = true;
        PcOptions host, station;
        host.name = "host";
        host.drive = dir / "host";
        host.exec = host_exec;
        host.programs = [this](pc::Dos& dos) {
            dos.register_program("KEYS", [this] { return std::make_unique<KeyReader>(keys); });
        };
        station.name = "remote";
        station.drive = dir / "station";
        station_pc(station, parse_remote_options({"pty", "19200"}));
        o.pcs = {std::move(host), std::move(station)};
        rig = std::make_unique<Rig>(o);
    }
    pc::Machine& host() { return *rig->find("host")->machine; }
    pc::Machine& station() { return *rig->find("remote")->machine; }
    bool same_screen() { return frame_from_video(host().video()) == frame_from_video(station().video()); }
    bool host_blank() {
        Frame f = frame_from_video(host().video());
        for (int r = 0; r < ROWS; ++r)
            for (int c = 0; c < COLS; ++c)
                if (f.ch(r, c) != ' ' && f.ch(r, c) != 0) return false;
        return true;
    }
    // Runs until the screens agree and have for a while (the session has
    // caught up with the host), at most `limit`.
    bool settle(pc::Nanos limit = 20 * pc::SEC) {
        pc::Nanos end = rig->now() + limit, agreed = -1;
        while (rig->now() < end) {
            rig->run_until(rig->now() + 50 * pc::MS);
            if (!same_screen() || host_blank()) agreed = -1;
            else if (agreed < 0) agreed = rig->now();
            else if (rig->now() - agreed >= 500 * pc::MS) return true;
        }
        return false;
    }
    void type(const std::string& text) {
        station().keyboard().type_text(text);
        rig->sim().run_until_true([&] { return station().keyboard().idle(); }, 10 * pc::SEC);
    }
    TempDir dir;
    std::vector<uint16_t> keys;
    std::unique_ptr<Rig> rig;
};

}  // namespace

TEST(Gvremote, ScreenEqualsTheHostsCellForCellAndDirRuns) {
    HostAndStation t({"GVH 96 1 19200 N 8 1 1"});
    write_file(t.dir / "host/README.TXT", "hello\r\n");
    ASSERT_TRUE(t.settle()) << "the session never showed the host's screen";
    t.station().keyboard().type_text("dir\r");
    ASSERT_TRUE(t.rig->sim().run_until_true(
        [&] {
            Frame f = frame_from_video(t.host().video());
            for (int r = 0; r < ROWS; ++r) {
                std::string row;
                for (int c = 0; c < COLS; ++c) row += char(f.ch(r, c));
                if (row.find("README   TXT") != std::string::npos) return true;
            }
            return false;
        },
        20 * pc::SEC))
        << "DIR typed on gvremote's keyboard did not run on the host";
    EXPECT_TRUE(t.settle());
    EXPECT_TRUE(t.same_screen());
}

TEST(Gvremote, KeysArriveAsTheHostsBiosGivesThem) {
    HostAndStation t({"GVH 96 1 19200 N 8 1 1", "KEYS"});
    ASSERT_TRUE(t.settle());
    struct Case { const char* chord; uint16_t ax; };
    const Case cases[] = {
        {"a", 0x1E61},      {"shift+a", 0x1E41}, {"ctrl+a", 0x1E01}, {"alt+f", 0x2100}, {"f1", 0x3B00},
        {"f10", 0x4400},    {"shift+f5", 0x5800}, {"up", 0x4800},    {"pgdn", 0x5100}, {"home", 0x4700},
        {"ins", 0x5200},    {"del", 0x5300},     {"esc", 0x011B},   {"enter", 0x1C0D}, {"ctrl+left", 0x7300},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.chord);
        size_t before = t.keys.size();
        ASSERT_TRUE(t.station().keyboard().press(c.chord));
        ASSERT_TRUE(t.rig->sim().run_until_true([&] { return t.keys.size() > before; }, 5 * pc::SEC));
        EXPECT_EQ(t.keys.back(), c.ax) << std::hex << t.keys.back();
    }
}

// The gvremote command in a terminal, as a person uses it: against pcsim's
// host over a pty pair, the pair going away and coming back.
TEST(GvremoteCommand, SessionOverAPtyPairSurvivesTheDeviceGoingAndRefusesASecondProgram) {
    if (!have_tool("tmux") || !have_tool("socat")) GTEST_SKIP() << "needs tmux and socat";
    TempDir d;
    auto pair = [&] {
        Child c = spawn({"/usr/bin/env", "socat", "pty,raw,echo=0,link=" + d / "host",
                         "pty,raw,echo=0,link=" + d / "remote"});
        for (int i = 0; i < 250 && !(std::filesystem::exists(d / "host") && std::filesystem::exists(d / "remote")); ++i)
            ::usleep(20000);
        return c;
    };
    auto socat = std::make_unique<Child>(pair());
    ASSERT_TRUE(std::filesystem::exists(d / "remote")) << socat->err;
    write_file(d / "README.TXT", "hello\r\n");
    Tmux t;
    ASSERT_TRUE(t.start("h"));
    ASSERT_TRUE(t.start("r"));
    ASSERT_TRUE(t.wait_for("ready:", 10, "h"));
    ASSERT_TRUE(t.wait_for("ready:", 10, "r"));
    t.keys("'" + std::string(PCSIM_BINARY) + " --drive " + d.path + " --com1 tty:" + d / "host" +
               " --exec \"GVH 96 1 19200 N 8 1 1\"' Enter",
           "h");
    ASSERT_TRUE(t.wait_for("GV HOST INTIALIZED", 20, "h")) << t.screen("h");
    t.keys("'" + std::string(GVREMOTE_BINARY) + " tty:" + d / "remote" + " 19200 --capture " + d / "session.cap" +
               "; echo gvremote-ended-$?' Enter",
           "r");
    const std::string link = "tty " + d / "remote";
    ASSERT_TRUE(t.wait_for("GV HOST INTIALIZED", 20, "r")) << t.screen("r");
    EXPECT_TRUE(t.wait_for(link + " connected  19200 8N1  capture on", 5, "r")) << t.screen("r");

    t.keys("dir Enter", "r");
    ASSERT_TRUE(t.wait_for("README   TXT", 20, "r")) << t.screen("r");
    // The host's 25 rows, row for row.
    auto rows = [](const std::string& screen) {
        std::vector<std::string> out;
        size_t pos = 0;
        for (int i = 0; i < 25 && pos <= screen.size(); ++i) {
            size_t nl = screen.find('\n', pos);
            out.push_back(screen.substr(pos, nl - pos));
            pos = nl == std::string::npos ? screen.size() + 1 : nl + 1;
        }
        return out;
    };
    ASSERT_TRUE(t.wait_for("File(s)", 10, "r"));
    // The listing's last updates may still be on the line: the rows agree
    // once they have come.
    std::vector<std::string> shown, host;
    for (int i = 0; i < 100; ++i) {
        shown = rows(t.screen("r"));
        host = rows(t.screen("h"));
        if (shown == host) break;
        ::usleep(100000);
    }
    EXPECT_EQ(shown, host);

    // Nobody else gets the device meanwhile.
    write_file(d / "t.scr", "wait 1s\n");
    std::string err;
    EXPECT_EQ(run_pcsim({"--drive", d / "other", "--com1", "tty:" + d / "remote", "--script", d / "t.scr"}, err), 2);
    EXPECT_NE(err.find("in use by PID "), std::string::npos) << err;

    // The pair goes, and comes back under the same names: the same session
    // goes on.
    ::kill(socat->pid, SIGTERM);
    socat->wait(5000);
    EXPECT_TRUE(t.wait_for(link + " reconnecting", 10, "r")) << t.screen("r");
    socat = std::make_unique<Child>(pair());
    EXPECT_TRUE(t.wait_for(link + " connected", 20, "r")) << t.screen("r");
    // Typed as a person types, not faster than the session's key queue
    // takes while it catches up.
    t.keys("'type '", "r");
    EXPECT_TRUE(t.wait_for("C:\\>type", 20, "r")) << t.screen("r");
    t.keys("'readme.txt' Enter", "r");
    EXPECT_TRUE(t.wait_for("hello", 20, "r")) << t.screen("r");

    // A lone Esc reaches the host after the wait (its prompt cancels the
    // line); Esc then x, a person's gap apart, is Alt-X, which ends the
    // session.
    t.keys("abc Escape", "r");
    EXPECT_TRUE(t.wait_for("abc\\", 10, "r")) << t.screen("r");
    // The two keys go as two writes to the terminal; no pause between them
    // here, since a loaded machine stretches the gap towards the window.
    t.keys("Escape", "r");
    t.keys("x", "r");
    EXPECT_TRUE(t.wait_for("gvremote-ended-0", 10, "r")) << t.screen("r");
    t.keys("C-] q", "h");
    // The module's capture file, as the user named it.
    EXPECT_NE(read_file(d / "session.cap").find("README"), std::string::npos);
}

TEST(GvremoteCommand, CommandLine) {
    RemoteOptions o = parse_remote_options({"tty:/dev/ttyUSB0"});
    EXPECT_EQ(o.gvr_tail(), "0 1 19200 N 8 1 2");
    EXPECT_EQ(o.line_text(), "19200 8N1");
    o = parse_remote_options({"tcp:127.0.0.1:5000", "9600", "e", "7", "2", "--ticks", "0", "--capture", "x.cap"});
    EXPECT_EQ(o.gvr_tail(), "0 1 9600 E 7 2 0");
    EXPECT_EQ(o.capture, "x.cap");
    EXPECT_EQ(parse_remote_options({"pty", "115200"}).gvr_tail(), "0 1 115200 N 8 1 2");
    o = parse_remote_options({"pty", "--web", "0.0.0.0:8080"});
    ASSERT_TRUE(o.web);
    EXPECT_EQ(o.web->host, "0.0.0.0");
    EXPECT_EQ(o.web->port, 8080);
    const std::vector<std::vector<std::string>> bad = {
        {},                             {"modem"},      {"tty:/dev/ttyS0", "76800"}, {"tty:/dev/ttyS0", "9600", "N"},
        {"tty:/dev/ttyS0", "9600", "X", "8", "1"}, {"pty", "--ticks", "19"}, {"pty", "--colour"}, {"pty", "--web", "nowhere:80"},
    };
    for (auto& args : bad) EXPECT_THROW(parse_remote_options(args), UsageError) << ::testing::PrintToString(args);
    // The manual names every option, and --help points to it.
    std::string page = read_file(GVREMOTE_MANUAL);
    for (auto& name : remote_option_names()) {
        std::string roff;
        for (char c : name) roff += c == '-' ? std::string("\\-") : std::string(1, c);
        // An entry of its own: ".B \-\-help" or ".BI \-\-ticks " N".
        bool entry = page.find("\n.B " + roff + "\n") != std::string::npos ||
                     page.find("\n.BI " + roff + " ") != std::string::npos;
        EXPECT_TRUE(entry) << name;
    }
    EXPECT_NE(remote_usage_text().find("gvremote(1)"), std::string::npos);
}

TEST(GvremoteCommand, CaptureKeepsWhatCameWhileItWasOn) {
    TempDir d;
    CaptureCopy cap;
    ASSERT_TRUE(cap.open(d / "GVR.CAP", d / "user.cap"));
    cap.take();  // nothing written yet
    write_file(d / "GVR.CAP", "one\n");
    cap.take();
    cap.set_on(false);
    write_file(d / "GVR.CAP", "one\ntwo\n");
    cap.set_on(true);
    write_file(d / "GVR.CAP", "one\ntwo\nthree\n");
    cap.take();
    EXPECT_EQ(read_file(d / "user.cap"), "one\nthree\n");
    EXPECT_FALSE(CaptureCopy().open(d / "GVR.CAP", d / "no/such/folder/x.cap"));
}
