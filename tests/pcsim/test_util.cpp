/*
 * Runs pcsim and tmux from the tests and cleans up after them. A program started with spawn has
 * its stderr caught in a pipe, which the Child methods collect in `err` while they wait, and its
 * destructor kills what is still running. Tmux sends each request as a shell command to a server
 * on its own socket, and reads the screen back as text. Waiting is done by polling up to a
 * deadline, so a hung program ends in a failed test.
 */
#include "test_util.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace pcsim_test {

TempDir::TempDir() {
    // A writable array, because mkdtemp puts the chosen name in place of the X's.
    char tmpl[] = "/tmp/pcsim-test-XXXXXX";
    if (!::mkdtemp(tmpl)) throw std::runtime_error("mkdtemp failed");
    path = tmpl;
}

TempDir::~TempDir() {
    std::error_code ec;
    // The error_code form does not throw on a failed removal, which a destructor must not do.
    std::filesystem::remove_all(path, ec);
}

void write_file(const std::string& path, const std::string& text) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f << text;
}

// A file that cannot be opened gives an empty string; server_running relies on this once a process
// is gone.
std::string read_file(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

Child spawn(const std::vector<std::string>& args) {
    int p[2];
    // Both ends close on exec, but the dup2 copy on descriptor 2 stays open, so stderr is the
    // program's only hold on the pipe. execv does not search PATH: args[0] must be a path. If it
    // cannot be run, the child exits with 127.
    if (::pipe2(p, O_CLOEXEC) < 0) throw std::runtime_error("pipe failed");
    pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(p[1], 2);
        int devnull = ::open("/dev/null", O_RDWR);
        ::dup2(devnull, 0);
        ::dup2(devnull, 1);
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(p[1]);
    // The parent's write end had to be closed first, or the pipe would never report its end.
    Child c;
    c.pid = pid;
    c.err_fd = p[0];
    return c;
}

// False means a timeout, an error or the end of the pipe alike, so callers must find out which. A
// timeout of 0 takes only what is already there.
static bool read_some(int fd, std::string& into, int timeout_ms) {
    pollfd pf{fd, POLLIN, 0};
    if (::poll(&pf, 1, timeout_ms) <= 0) return false;
    char buf[4096];
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) return false;
    into.append(buf, size_t(n));
    return true;
}

// `err` keeps everything read so far, so text that came before the call counts too.
bool Child::wait_for_err(const std::string& needle, int timeout_ms) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (err.find(needle) == std::string::npos) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
        if (left <= 0) return false;
        if (!read_some(err_fd, err, int(left))) {
            if (std::chrono::steady_clock::now() >= end) return false;
            // EOF: the child has closed stderr
            pollfd pf{err_fd, POLLIN, 0};
            // Nothing more can come after a hangup, so the answer is final; without this check the
            // loop would spin until the deadline.
            if (::poll(&pf, 1, 0) > 0 && (pf.revents & POLLHUP)) return err.find(needle) != std::string::npos;
        }
    }
    return true;
}

// Call it once per child. Gives the exit code, 128 plus the signal number (137 for SIGKILL), or -1
// if the time ran out and the child was killed.
int Child::wait(int timeout_ms) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        int st = 0;
        pid_t r = ::waitpid(pid, &st, WNOHANG);
        if (r == pid) {
            // Output written just before the exit may still be in the pipe.
            while (read_some(err_fd, err, 0)) {}
            // Tells the destructor that there is no process left to kill.
            pid = -1;
            return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
        }
        if (std::chrono::steady_clock::now() >= end) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &st, 0);
            pid = -1;
            return -1;
        }
        // Both the pause between checks and the means to keep the pipe from filling up, which
        // would block the child.
        read_some(err_fd, err, 20);
    }
}

Child::~Child() {
    if (pid > 0) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
    if (err_fd >= 0) ::close(err_fd);
}

// Binding to port 0 lets the system pick a free port, which getsockname then reads. The port is
// not reserved after the close.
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

// The caller owns the returned socket and must close it; -1 means that the connection failed.
int connect_loopback(int port) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) < 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

int run_pcsim(const std::vector<std::string>& args, std::string& err, int timeout_ms) {
    std::vector<std::string> full{PCSIM_BINARY};
    full.insert(full.end(), args.begin(), args.end());
    Child c = spawn(full);
    int st = c.wait(timeout_ms);
    // Replaces what `err` held, with all that was collected by the end of the wait.
    err = c.err;
    return st;
}

// Returns standard output only. The exit status is dropped, and a command that cannot be started
// gives an empty string.
std::string sh(const std::string& cmd) {
    std::string out;
    FILE* p = ::popen(cmd.c_str(), "r");
    if (!p) return out;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    ::pclose(p);
    return out;
}

bool have_tool(const char* name) {
    return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0;
}

Tmux::Tmux() {
    static int count = 0;
    // The process id keeps test processes apart and the counter keeps objects within one apart.
    sock_ = "pcsim-test-" + std::to_string(::getpid()) + "-" + std::to_string(++count);
}

// True while `pid` is still the server of socket `sock` and has not ended:
// its command line names the socket (so a pid taken again by another
// process is not it), and an ended one left unreaped is a zombie.
static bool server_running(pid_t pid, const std::string& sock) {
    std::string proc = "/proc/" + std::to_string(pid);
    if (read_file(proc + "/cmdline").find(sock) == std::string::npos) return false;
    std::string stat = read_file(proc + "/stat");
    // The state letter follows the name in brackets, as in "123 (tmux: server) S". The name may
    // itself hold a bracket, so the last one is sought.
    size_t close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
}

Tmux::~Tmux() {
    sh(cmd("kill-server") + " 2>/dev/null");
    // The server is no child of ours (it detaches), so it is watched by its
    // pid, and one that does not go when asked is ended by that pid.
    if (server_pid_ <= 0) return;
    // Up to 100 waits of 20 ms, about two seconds, before the server is killed.
    for (int i = 0; i < 100 && server_running(server_pid_, sock_); ++i) ::usleep(20000);
    if (server_running(server_pid_, sock_)) ::kill(server_pid_, SIGKILL);
}

bool Tmux::start(const std::string& session, int cols, int rows) {
    // An empty environment and no startup files give the same shell everywhere, with the "ready:"
    // prompt that tests wait for.
    bool ok = std::system(cmd("new-session -d -x " + std::to_string(cols) + " -y " + std::to_string(rows) + " -s " +
                              session + " 'env -i PATH=/usr/bin:/bin TERM=screen HOME=/tmp PS1=ready: bash --norc "
                              "--noprofile'")
                              .c_str()) == 0;
    // Asked only once, as later sessions share the server. If no number comes back atol gives 0,
    // and the destructor then leaves the pid alone.
    if (ok && server_pid_ <= 0) server_pid_ = pid_t(std::atol(sh(cmd("display-message -p '#{pid}'")).c_str()));
    return ok;
}

// `k` passes through a shell unchanged, so callers must quote text with spaces or special
// characters.
void Tmux::keys(const std::string& k, const std::string& session) { sh(cmd("send-keys -t " + session + " " + k)); }

std::string Tmux::screen(const std::string& session) { return sh(cmd("capture-pane -p -t " + session)); }

// Text already on the screen matches at once, but text broken over two rows is not found.
bool Tmux::wait_for(const std::string& text, int seconds, const std::string& session) {
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < end) {
        if (screen(session).find(text) != std::string::npos) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

}  // namespace pcsim_test
