// pcsim as a user starts it: bad input, two processes over TCP, a tty plug on
// a pty pair.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <sys/resource.h>

#include <chrono>
#include <sstream>
#include <filesystem>
#include <regex>
#include <thread>

#include "pcsim/headless.h"
#include "pcsim/options.h"
#include "pcsim/plugs/tcp_plug.h"
#include "pcsim/rig.h"
#include "test_util.h"

using namespace pcsim_test;
namespace fs = std::filesystem;

namespace {

// The shell's exit status decides: `command -v` ends with 0 only for a command it can find, and
// its output is thrown away. The name is pasted into a shell command line, so pass a plain command
// name.
bool have(const char* tool) {
    return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

}  // namespace

// Each row runs pcsim once and expects status 2 and a single stderr line that starts with "pcsim:
// " and contains `words`. Rows share one temporary folder, so a row that checks `left_out` needs a
// drive folder name no other row uses; otherwise another run could have created it.
TEST(Cli, BadInputIsOneLineAndStatusTwo) {
    TempDir d;
    write_file(d / "bad.scr", "wait-text \"C:\\\\>\"\n\nfrobnicate\n");
    // A regular file serves two rows: as a tty path that is not a terminal, and as a parent under
    // which no folder can be created.
    write_file(d / "a-file", "");
    write_file(d / "ok.scr", "wait 1ms\n");
    const std::string ok = d / "ok.scr";
    // `left_out` names a path that must not exist after the run, which shows that the bad input
    // was refused before the drive folder was made.
    struct Case { std::vector<std::string> args; const char* words; std::string left_out; };
    const Case cases[] = {
        {{"--frobnicate"}, "unknown option --frobnicate", ""},
        {{"--com1", "serial:9600"}, "unknown plug 'serial:9600'", ""},
        {{"--drive", d / "new1", "--script", ok, "--speed", "1e-9"}, "--speed needs a number from 0.01 to 1000", ""},
        {{"--drive", d / "new1", "--script", ok, "--com1", "loopback", "--com1", "none"}, "option --com1 given twice", ""},
        {{"--drive", d / "new2", "--script", ok, "--com2", "tty:" + d / "no-such-tty"}, "no-such-tty", d / "new2"},
        {{"--drive", d / "new3", "--script", ok, "--com1", "tty:" + d / "a-file"}, "not a terminal", d / "new3"},
        {{"--drive", d / "a-file/sub", "--script", ok}, "cannot create drive folder", ""},
        {{"--drive", d / "new4", "--script", d / "bad.scr"}, "line 3: unknown statement 'frobnicate'", d / "new4"},
        {{"--drive", d / "new5", "--script", d / "missing.scr"}, "cannot read script", d / "new5"},
        {{"--drive", d / "new6", "--script", ok, "--line-log", d / "no/such/dir/log"}, "cannot write line log", d / "new6"},
        {{"--drive", d / "new7"}, "terminal mode needs a terminal", d / "new7"},  // stdin is /dev/null
    };
    for (auto& c : cases) {
        // The first row has a single argument, so the size is checked before args[1] is read.
        SCOPED_TRACE(c.args[0] + " " + (c.args.size() > 1 ? c.args[1] : ""));
        std::string err;
        EXPECT_EQ(run_pcsim(c.args, err), 2);
        EXPECT_NE(err.find(c.words), std::string::npos) << err;
        // Searching backwards from position 0 can match only at the very start, so this is a
        // "starts with" test.
        EXPECT_EQ(err.rfind("pcsim: ", 0), 0u) << err;
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        if (!c.left_out.empty()) {
            EXPECT_FALSE(fs::exists(c.left_out)) << c.left_out;
        }
    }
}

TEST(Cli, HelpAndVersion) {
    std::string err;
    EXPECT_EQ(run_pcsim({"--help"}, err), 0);
    EXPECT_EQ(run_pcsim({"--version"}, err), 0);
}

// Side a listens on port 0, so the system picks a free port, and the test reads the number from
// a's stderr to give it to b. Then b types "ping", a answers "pong", and each script ends with 0
// only if its awaited text turned up.
TEST(Cli, TwoProcessesOverTcp) {
    TempDir d;
    // The C++ escapes leave `C:\\>` and `term\r` in the file, with the remaining backslashes for
    // the script parser. The last wait keeps this side running for a while after it has typed
    // "pong".
    write_file(d / "a.scr",
               "wait-text \"C:\\\\>\" 20s\n"
               "type \"term\\r\"\n"
               "wait-text \"Terminal on COM1\" 20s\n"
               "wait-text \"ping\" 30s\n"
               "type \"pong\"\n"
               "wait 2s\n");
    write_file(d / "b.scr",
               "wait-text \"C:\\\\>\" 20s\n"
               "type \"term\\r\"\n"
               "wait-text \"Terminal on COM1\" 20s\n"
               "type \"ping\"\n"
               "wait-text \"pong\" 30s\n");
    fs::create_directories(d / "a");
    fs::create_directories(d / "b");
    Child a = spawn({PCSIM_BINARY, "--drive", d / "a", "--com1", "listen:127.0.0.1:0", "--script", d / "a.scr"});
    ASSERT_TRUE(a.wait_for_err("listens on 127.0.0.1:", 20000)) << a.err;
    // The match holds iterators into a.err, so the port has to be copied out with str() before
    // more output is added to that string.
    std::smatch m;
    ASSERT_TRUE(std::regex_search(a.err, m, std::regex(R"(listens on 127\.0\.0\.1:(\d+))"))) << a.err;
    std::string err_b;
    int st_b = run_pcsim({"--drive", d / "b", "--com1", "tcp:127.0.0.1:" + m[1].str(), "--script", d / "b.scr"},
                         err_b, 90000);
    EXPECT_EQ(st_b, 0) << err_b;
    EXPECT_EQ(a.wait(60000), 0) << a.err;
}

// socat links two ptys: pcsim opens one end as its COM1 and the test itself plays the device on
// the other.
TEST(Cli, TtyPlugOnAPtyPair) {
    if (!have("socat")) GTEST_SKIP() << "socat is not installed";
    TempDir d;
    Child socat = spawn({"/usr/bin/env", "socat", "pty,raw,echo=0,link=" + d / "pc", "pty,raw,echo=0,link=" + d / "peer"});
    // Both links must exist before either is opened; the loop gives socat up to 200 * 20 ms = 4 s
    // to create them.
    for (int i = 0; i < 200 && !(fs::exists(d / "pc") && fs::exists(d / "peer")); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(fs::exists(d / "peer")) << socat.err;
    // O_NOCTTY keeps the pty from becoming the test's controlling terminal, and O_NONBLOCK leaves
    // the waiting to poll, so that a read cannot hang past the deadline.
    int peer = ::open((d / "peer").c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(peer, 0);
    write_file(d / "t.scr",
               "wait-text \"C:\\\\>\" 20s\n"
               "type \"term 1 2400\\r\"\n"
               "wait-text \"Terminal on COM1 at 2400\" 20s\n"
               "type \"hello\"\n"
               "wait-text \"world\" 30s\n");
    fs::create_directories(d / "c");
    Child pc = spawn({PCSIM_BINARY, "--drive", d / "c", "--com1", "tty:" + d / "pc", "--script", d / "t.scr"});
    // The peer sees what was typed, then answers.
    std::string got;
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(40);
    while (got.find("hello") == std::string::npos && std::chrono::steady_clock::now() < end) {
        pollfd p{peer, POLLIN, 0};
        // The wait is cut into slices of 100 ms so that the deadline is looked at even when
        // nothing arrives. One read may bring just part of the word, hence the appending.
        if (::poll(&p, 1, 100) > 0) {
            char buf[64];
            ssize_t n = ::read(peer, buf, sizeof buf);
            if (n > 0) got.append(buf, size_t(n));
        }
    }
    // Comparing the whole string also catches stray bytes ahead of the typed text.
    EXPECT_EQ(got, "hello");
    ASSERT_EQ(::write(peer, "world", 5), 5);
    EXPECT_EQ(pc.wait(60000), 0) << pc.err;
    ::close(peer);
}

// /dev/full can be opened but refuses writes with "No space left on device", so the log fails
// during the run and not at the options check. That gives status 1, where a log that cannot be
// opened gives 2.
TEST(Cli, LineLogThatCannotBeWrittenFailsTheRun) {
    TempDir d;
    write_file(d / "t.scr",
               "wait-text \"C:\\\\>\"\n"
               "type \"term\\r\"\n"
               "wait-text \"Terminal on COM1\"\n"
               "type \"abc\"\n"
               "wait 1s\n");
    std::string err;
    EXPECT_EQ(run_pcsim({"--drive", d / "c", "--com1", "loopback", "--line-log", "/dev/full", "--script", d / "t.scr"},
                        err),
              1);
    EXPECT_NE(err.find("pcsim: cannot write line log /dev/full: No space left on device"), std::string::npos) << err;
}

// At speed 10 the 10 virtual seconds should take about 1 s of real time. The upper bound leaves
// room for startup, and the lower one catches a run that is not paced at all.
TEST(Cli, SpeedPacesAHeadlessRunWithAnOutsidePlug) {
    TempDir d;
    write_file(d / "t.scr", "wait 10s\n");
    auto start = std::chrono::steady_clock::now();
    std::string err;
    EXPECT_EQ(run_pcsim({"--drive", d / "c", "--com1", "listen:127.0.0.1:0", "--speed", "10", "--script", d / "t.scr"},
                        err, 30000),
              0)
        << err;
    double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_LT(wall, 5.0);
    EXPECT_GT(wall, 0.8);  // still paced to the wall clock, ten times as fast
}

// A tcp: peer that is not there yet is no error: the run goes on and says
// that the plug keeps trying.
TEST(Cli, TcpPeerNotThereYet) {
    TempDir d;
    // At speed 10 these 5 virtual seconds are about half a real second, in which the refused
    // connection has to be reported.
    write_file(d / "t.scr", "wait-text \"C:\\\\>\"\nwait 5s\n");
    std::string err;
    std::string port = std::to_string(closed_port());
    EXPECT_EQ(run_pcsim({"--drive", d / "c", "--com1", "tcp:127.0.0.1:" + port, "--speed", "10", "--script", d / "t.scr"},
                        err, 30000),
              0)
        << err;
    EXPECT_NE(err.find("pcsim: COM1 of pc: tcp 127.0.0.1:" + port + ": cannot connect (Connection refused); trying again\n"),
              std::string::npos)
        << err;
}

namespace {

// User plus system time of the whole process, all threads included but not its children; 1 s and
// 250000 us give 1.25.
double cpu_seconds() {
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

}  // namespace

// A peer floods the listener, then resets with most of its bytes unread: the
// next peer is taken within a second, and the run idles cheaply afterwards
// instead of polling the dead socket or feeding the PC the old bytes.
TEST(Cli, FloodingPeerThatResets) {
    // The rig runs inside the test process, not as a child, so the plug can be inspected directly
    // and cpu_seconds() covers its work.
    TempDir d;
    pcsim::Options o = pcsim::parse_options({"--drive", d / "c", "--com1", "listen:127.0.0.1:0"});
    pcsim::Rig rig(o);
    auto* plug = dynamic_cast<pcsim::TcpListenPlug*>(rig.pcs().front().outside.at(0).plug);
    ASSERT_NE(plug, nullptr);
    std::ostringstream log;
    // Each call plays a short script on the same rig, so the PC carries on where the last call
    // left it, and messages pile up in `log`.
    auto run = [&](const std::string& s) { return pcsim::run_script(rig, pcsim::parse_script(s), "t", log); };
    ASSERT_EQ(run("wait-text \"C:\\\\>\"\n"), 0);

    int flood = connect_loopback(plug->bound_port());
    ASSERT_GE(flood, 0);
    ::fcntl(flood, F_SETFL, O_NONBLOCK);
    std::string block(200 * 1024, 'F');
    // The socket does not block, so the write may take just part of the block; some bytes are
    // enough here.
    ASSERT_GT(::write(flood, block.data(), block.size()), 0);
    ASSERT_EQ(run("wait 300ms\n"), 0);
    ASSERT_TRUE(plug->connected());
    // Unread bytes must still be waiting when the reset comes, or the later check that they were
    // dropped would prove nothing.
    ASSERT_TRUE(plug->rx_pending());
    // Linger on with a time of 0 makes close() send a reset at once instead of an orderly end.
    linger l{1, 0};
    ::setsockopt(flood, SOL_SOCKET, SO_LINGER, &l, sizeof l);
    ::close(flood);

    // The rig has not run since the reset, so the plug has both the dead peer and the new one to
    // deal with in the runs that follow.
    int next = connect_loopback(plug->bound_port());
    ASSERT_GE(next, 0);
    auto start = std::chrono::steady_clock::now();
    // connected() alone could still mean the old peer, so the log must also say that it has gone.
    while (!(log.str().find("peer gone") != std::string::npos && plug->connected()) &&
           std::chrono::steady_clock::now() - start < std::chrono::seconds(3))
        run("wait 20ms\n");
    double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_TRUE(plug->connected()) << log.str();
    EXPECT_LT(took, 1.0);
    EXPECT_FALSE(plug->rx_pending());  // the old peer's bytes went with it
    EXPECT_NE(log.str().find("pcsim: COM1 of pc: listen 127.0.0.1:"), std::string::npos) << log.str();

    double cpu0 = cpu_seconds();
    auto wall0 = std::chrono::steady_clock::now();
    ASSERT_EQ(run("wait 5s\n"), 0);
    double cpu = cpu_seconds() - cpu0;
    double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
    // A loop spinning on a dead socket would burn close to 5 s of CPU here; the limit is about a
    // tenth of one core.
    EXPECT_LT(cpu, 0.5) << "over " << wall << " s";
    std::printf("CPU %.3f s over %.2f s of wall time\n", cpu, wall);
    // Shows that the wait really lasted, so the low CPU figure does not come from a run cut short.
    EXPECT_GT(wall, 4.5);
    ::close(next);
}

// Two pcsim processes over TCP; the listening one ends and starts again on
// the same port: the connecting one finds it again by itself and the session
// works as before.
TEST(Cli, TcpSideReconnectsToARestartedListener) {
    TempDir d;
    // The port is fixed in advance, unlike the port 0 used elsewhere, because the restarted
    // listener must come back where b keeps looking.
    std::string port = std::to_string(closed_port());
    const std::string term = "wait-text \"C:\\\\>\" 20s\ntype \"term\\r\"\nwait-text \"Terminal on COM1\" 20s\n";
    write_file(d / "a1.scr", term + "wait-text \"ping\" 30s\ntype \"pong\"\nwait 500ms\n");
    // The restarted side says "again" every (virtual) second for a while: its
    // peer is back after one of its pauses.
    std::string again;
    // At speed 8 these 32 virtual seconds last about 4 real ones.
    for (int i = 0; i < 32; ++i) again += "type \"again\"\nwait 1s\n";
    write_file(d / "a2.scr", term + again + "wait-text \"back\" 30s\n");
    write_file(d / "b.scr", term + "type \"ping\"\nwait-text \"pong\" 30s\nwait-text \"again\" 40s\ntype \"back\"\nwait 2s\n");
    fs::create_directories(d / "a");
    fs::create_directories(d / "b");
    const std::vector<std::string> listen = {PCSIM_BINARY, "--drive", d / "a", "--com1", "listen:127.0.0.1:" + port,
                                             "--speed", "8", "--script"};
    // Takes the list by value, so `listen` stays unchanged for the second start; it ends in
    // "--script", and the added element is that option's file.
    auto with = [](std::vector<std::string> v, const std::string& last) { v.push_back(last); return v; };
    Child a = spawn(with(listen, d / "a1.scr"));
    ASSERT_TRUE(a.wait_for_err("listens on", 20000)) << a.err;
    Child b = spawn({PCSIM_BINARY, "--drive", d / "b", "--com1", "tcp:127.0.0.1:" + port, "--speed", "8", "--script",
                     d / "b.scr"});
    EXPECT_EQ(a.wait(60000), 0) << a.err;
    // The second listener starts only after b has noticed the loss of the first, so the session
    // that follows is a true reconnection.
    ASSERT_TRUE(b.wait_for_err("peer gone", 10000)) << b.err;
    Child a2c = spawn(with(listen, d / "a2.scr"));
    EXPECT_EQ(b.wait(90000), 0) << b.err;
    EXPECT_EQ(a2c.wait(60000), 0) << a2c.err;
    // The connecting side told each coming and going.
    EXPECT_NE(b.err.find(": connected\n"), std::string::npos) << b.err;
    EXPECT_NE(b.err.find("; reconnecting\n"), std::string::npos) << b.err;
}
