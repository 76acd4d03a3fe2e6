// pcsim as a user starts it: bad input, two processes over TCP, a tty plug on
// a pty pair.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <regex>
#include <thread>

#include "test_util.h"

using namespace pcsim_test;
namespace fs = std::filesystem;

namespace {

// A TCP port on 127.0.0.1 with nobody listening on it.
int closed_port() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    int port = ntohs(a.sin_port);
    ::close(fd);
    return port;
}

bool have(const char* tool) {
    return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

}  // namespace

TEST(Cli, BadInputIsOneLineAndStatusTwo) {
    TempDir d;
    write_file(d / "bad.scr", "wait-text \"C:\\\\>\"\n\nfrobnicate\n");
    write_file(d / "a-file", "");
    write_file(d / "ok.scr", "wait 1ms\n");
    const std::string ok = d / "ok.scr";
    std::string port = std::to_string(closed_port());
    struct Case { std::vector<std::string> args; const char* words; std::string left_out; };
    const Case cases[] = {
        {{"--frobnicate"}, "unknown option --frobnicate", ""},
        {{"--com1", "serial:9600"}, "unknown plug 'serial:9600'", ""},
        {{"--drive", d / "new1", "--script", ok, "--com1", "tcp:127.0.0.1:" + port}, "cannot connect", d / "new1"},
        {{"--drive", d / "new2", "--script", ok, "--com2", "tty:" + d / "no-such-tty"}, "no-such-tty", d / "new2"},
        {{"--drive", d / "new3", "--script", ok, "--com1", "tty:" + d / "a-file"}, "not a terminal", d / "new3"},
        {{"--drive", d / "a-file/sub", "--script", ok}, "cannot create drive folder", ""},
        {{"--drive", d / "new4", "--script", d / "bad.scr"}, "line 3: unknown statement 'frobnicate'", d / "new4"},
        {{"--drive", d / "new5", "--script", d / "missing.scr"}, "cannot read script", d / "new5"},
        {{"--drive", d / "new6", "--script", ok, "--line-log", d / "no/such/dir/log"}, "cannot write line log", d / "new6"},
        {{"--drive", d / "new7"}, "terminal mode needs a terminal", d / "new7"},  // stdin is /dev/null
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + (c.args.size() > 1 ? c.args[1] : ""));
        std::string err;
        EXPECT_EQ(run_pcsim(c.args, err), 2);
        EXPECT_NE(err.find(c.words), std::string::npos) << err;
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

TEST(Cli, TwoProcessesOverTcp) {
    TempDir d;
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
    std::smatch m;
    ASSERT_TRUE(std::regex_search(a.err, m, std::regex(R"(listens on 127\.0\.0\.1:(\d+))"))) << a.err;
    std::string err_b;
    int st_b = run_pcsim({"--drive", d / "b", "--com1", "tcp:127.0.0.1:" + m[1].str(), "--script", d / "b.scr"},
                         err_b, 90000);
    EXPECT_EQ(st_b, 0) << err_b;
    EXPECT_EQ(a.wait(60000), 0) << a.err;
}

TEST(Cli, TtyPlugOnAPtyPair) {
    if (!have("socat")) GTEST_SKIP() << "socat is not installed";
    TempDir d;
    Child socat = spawn({"/usr/bin/env", "socat", "pty,raw,echo=0,link=" + d / "pc", "pty,raw,echo=0,link=" + d / "peer"});
    for (int i = 0; i < 200 && !(fs::exists(d / "pc") && fs::exists(d / "peer")); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(fs::exists(d / "peer")) << socat.err;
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
        if (::poll(&p, 1, 100) > 0) {
            char buf[64];
            ssize_t n = ::read(peer, buf, sizeof buf);
            if (n > 0) got.append(buf, size_t(n));
        }
    }
    EXPECT_EQ(got, "hello");
    ASSERT_EQ(::write(peer, "world", 5), 5);
    EXPECT_EQ(pc.wait(60000), 0) << pc.err;
    ::close(peer);
}
