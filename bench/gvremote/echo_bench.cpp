// Key to echo, end to end, through a front end in a terminal, against the
// line's own key to echo measured in the same run:
//
//   host     pcsim in its terminal (a pty of this program's own, read and
//            thrown away), GVH on COM1 listening on 127.0.0.1; its line log
//            gives the wire's figure: from a key packet's first byte to the
//            checksum byte of the update that echoes the key. In its
//            terminal, not headless: the headless loop looks at its plugs
//            every 10 ms at most while waiting, which would count against
//            the front end
//   front    gvremote, or pcsim's terminal with GVR (its session opened with
//            Esc then .), on a pty of this program's own (80 x 25), COM1 a
//            TCP link to the host
//
// A key is written to the pty and timed until its character comes back in
// what the front end paints. Then the front end's processor time over a few
// seconds of an open session with nothing typed (the line still carries the
// session's polls), from /proc/PID/schedstat.
//
//   bench_echo [KEYS [PCSIM]]   (default 30 keys a run; runs at 9600 and 19200)
//
// PCSIM, another build's pcsim (an older commit's), runs as a third front end
// against the same host, for a baseline in the same run.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tools/link_check.h"
#include "tools/link_log.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double ms_since(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

struct Process {
    pid_t pid = -1;
    int fd = -1;  // the pty master, or stderr's pipe
    std::string out;
    ~Process() {
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
        if (fd >= 0) ::close(fd);
    }
    // Reads what is there, waiting at most `ms`; false when nothing came.
    bool read_some(int ms) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, ms) <= 0) return false;
        char buf[8192];
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0) return false;
        out.append(buf, size_t(n));
        return true;
    }
    bool wait_for(const std::string& text, int ms) {
        auto end = Clock::now() + std::chrono::milliseconds(ms);
        while (out.find(text) == std::string::npos) {
            if (Clock::now() > end) return false;
            read_some(20);
        }
        return true;
    }
    int wait_exit(int ms) {
        auto end = Clock::now() + std::chrono::milliseconds(ms);
        while (Clock::now() < end) {
            int st = 0;
            if (::waitpid(pid, &st, WNOHANG) == pid) {
                pid = -1;
                return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
            }
            read_some(20);
        }
        return -1;
    }
};

void exec(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
}

// A front end on a pty of 80 x 25.
void start_front(Process& p, const std::vector<std::string>& args) {
    winsize ws{};
    ws.ws_row = 25;
    ws.ws_col = 80;
    p.pid = ::forkpty(&p.fd, nullptr, nullptr, &ws);
    if (p.pid == 0) {
        ::setenv("TERM", "xterm", 1);
        ::unsetenv("COLORTERM");
        exec(args);
    }
}

int64_t cpu_ns(pid_t pid) {
    std::ifstream f("/proc/" + std::to_string(pid) + "/schedstat");
    int64_t ns = 0;
    f >> ns;
    return ns;
}

struct Figures {
    double e2e_ms = 0, wire_ms = 0, bound_ms = 0, idle_cpu = 0;
    double e2e_median = 0, wire_median = 0;
    size_t keys = 0, wire_keys = 0;
};

double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

std::string baseline_pcsim;

Figures run(const std::string& front, int baud, int keys) {
    Figures fig;
    char templ[] = "/tmp/bench-echo-XXXXXX";
    fs::path dir = ::mkdtemp(templ);
    fs::create_directories(dir / "h");
    fs::create_directories(dir / "r");
    const std::string line = std::to_string(baud) + " N 8 1";
    Process host;
    start_front(host, {PCSIM_BINARY, "--drive", (dir / "h").string(), "--com1", "listen:127.0.0.1:0", "--exec",
                       "GVH 96 1 " + line + " 1", "--line-log", (dir / "line.log").string()});
    std::smatch m;
    for (int i = 0; i < 500 && !std::regex_search(host.out, m, std::regex(R"(listens on 127\.0\.0\.1:(\d+))")); ++i)
        host.read_some(20);
    if (m.empty()) {
        std::fprintf(stderr, "host did not start: %s\n", host.out.c_str());
        std::exit(2);
    }
    const std::string peer = "tcp:127.0.0.1:" + m[1].str();
    // What the host paints is read and dropped, so that it never waits on
    // its terminal.
    std::atomic<bool> done{false};
    std::thread drain([&] {
        while (!done) {
            host.read_some(50);
            host.out.clear();
        }
    });
    Process fe;
    if (front == "gvremote") {
        start_front(fe, {GVREMOTE_BINARY, peer, std::to_string(baud)});
    } else {
        start_front(fe, {front == "baseline" ? baseline_pcsim : std::string(PCSIM_BINARY), "--drive",
                         (dir / "r").string(), "--com1", peer, "--exec", "GVR 0 1 " + line + " 2"});
        if (!fe.wait_for("LOADED", 20000)) std::exit(3);
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        ::write(fe.fd, "\x1b.", 2);  // Alt+.: the session
    }
    if (!fe.wait_for("INTIALIZED", 30000)) {
        std::fprintf(stderr, "%s never showed the host\n", front.c_str());
        std::exit(3);
    }
    // Quiet first: the whole picture has come.
    auto settle = [&] {
        auto end = Clock::now() + std::chrono::seconds(2);
        while (Clock::now() < end) fe.read_some(20);
    };
    settle();

    // Letters that no escape sequence of the renderer holds.
    const char letters[] = "kwyz";
    double sum = 0;
    std::vector<double> e2e;
    for (int k = 0; k < keys; ++k) {
        char c = letters[k % 4];
        fe.out.clear();
        auto t0 = Clock::now();
        if (::write(fe.fd, &c, 1) != 1) std::exit(4);
        while (fe.out.find(c) == std::string::npos && ms_since(t0) < 2000) fe.read_some(50);
        if (fe.out.find(c) == std::string::npos) continue;
        sum += ms_since(t0);
        e2e.push_back(ms_since(t0));
        if (std::getenv("BENCH_ECHO_DEBUG")) std::fprintf(stderr, "e2e %.1f\n", ms_since(t0));
        ++fig.keys;
        // A person's gap, and never in step with the session's poll ticks.
        std::this_thread::sleep_for(std::chrono::milliseconds(250 + 37 * (k % 5)));
        fe.read_some(0);
    }
    fig.e2e_ms = fig.keys ? sum / double(fig.keys) : 0;
    fig.e2e_median = median(e2e);

    // An open session with nothing typed.
    settle();
    int64_t c0 = cpu_ns(fe.pid);
    auto w0 = Clock::now();
    auto end = w0 + std::chrono::seconds(5);
    while (Clock::now() < end) fe.read_some(100);
    fig.idle_cpu = double(cpu_ns(fe.pid) - c0) / (ms_since(w0) * 1e6) * 100.0;

    // The host ends on SIGTERM, its line log written.
    ::kill(host.pid, SIGTERM);
    done = true;
    drain.join();
    host.wait_exit(30000);
    auto log = linktools::read_line_log_file((dir / "line.log").string());
    std::string why;
    auto view = linktools::default_view(log, &why);
    if (view) {
        auto report = linktools::check_link(log, *view);
        auto echo = linktools::echo_times(report, baud);
        double w = 0, b = 0;
        std::vector<double> wire;
        for (auto& e : echo) wire.push_back(e.latency_ms);
        fig.wire_median = median(wire);
        for (auto& e : echo) w += e.latency_ms, b += e.bound_ms;
        if (std::getenv("BENCH_ECHO_DEBUG"))
            for (auto& e : echo) std::fprintf(stderr, "key %d wire %.1f bound %.1f\n", e.key, e.latency_ms, e.bound_ms);
        fig.wire_keys = echo.size();
        if (!echo.empty()) fig.wire_ms = w / double(echo.size()), fig.bound_ms = b / double(echo.size());
    }
    if (std::getenv("BENCH_ECHO_DEBUG")) std::fprintf(stderr, "kept %s\n", dir.c_str());
    else fs::remove_all(dir);
    return fig;
}

}  // namespace

int main(int argc, char** argv) {
    int keys = argc > 1 ? std::atoi(argv[1]) : 30;
    if (argc > 2) baseline_pcsim = argv[2];
    std::signal(SIGPIPE, SIG_IGN);
    // Means, then medians: a key typed while a poll's answer is on the line
    // waits in the session's queue for its release, which the wire's figure
    // (from the key packet's first byte) leaves out; the median shows the
    // way through without those.
    std::printf("%-10s %6s %5s %9s %9s %9s %7s %11s | %9s %9s %7s %11s | %9s\n", "front", "bps", "keys", "e2e ms",
                "wire ms", "bound ms", "ratio", "goal ms", "e2e med", "wire med", "ratio", "goal ms", "idle cpu");
    for (const char* front : {"gvremote", "pcsim", "baseline"}) {
        if (front == std::string("baseline") && baseline_pcsim.empty()) continue;
        if (std::getenv("BENCH_ECHO_FRONT") && front != std::string(std::getenv("BENCH_ECHO_FRONT"))) continue;
        for (int baud : {9600, 19200}) {
            Figures f = run(front, baud, keys);
            double goal = 1.1 * f.wire_ms + 2.0, goal_med = 1.1 * f.wire_median + 2.0;
            std::printf("%-10s %6d %5zu %9.1f %9.1f %9.1f %7.2f %7.1f %-3s | %9.1f %9.1f %7.2f %7.1f %-3s | %8.2f%%\n",
                        front, baud, f.keys, f.e2e_ms, f.wire_ms, f.bound_ms, f.wire_ms > 0 ? f.e2e_ms / f.wire_ms : 0.0,
                        goal, f.e2e_ms <= goal ? "met" : "NOT", f.e2e_median, f.wire_median,
                        f.wire_median > 0 ? f.e2e_median / f.wire_median : 0.0, goal_med,
                        f.e2e_median <= goal_med ? "met" : "NOT", f.idle_cpu);
            std::fflush(stdout);
        }
    }
    return 0;
}
