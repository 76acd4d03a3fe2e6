// Small helpers for pcsim's tests: a temporary folder, files, running a
// script against a Rig, and running the pcsim binary as a child process.
#pragma once
#include <string>
#include <utility>
#include <vector>

#include <sys/types.h>

namespace pcsim_test {

// A fresh folder under /tmp, removed with everything in it at the end.
struct TempDir {
    TempDir();
    ~TempDir();
    std::string path;
    std::string operator/(const std::string& name) const { return path + "/" + name; }
};

void write_file(const std::string& path, const std::string& text);
std::string read_file(const std::string& path);

// A child process with its stderr (and optionally stdout) on a pipe.
struct Child {
    Child() = default;
    Child(Child&& o) noexcept : pid(o.pid), err_fd(o.err_fd), err(std::move(o.err)) { o.pid = -1; o.err_fd = -1; }
    Child(const Child&) = delete;
    pid_t pid = -1;
    int err_fd = -1;
    std::string err;  // what was read so far
    // Reads stderr until it holds `needle` or `timeout_ms` passes.
    bool wait_for_err(const std::string& needle, int timeout_ms);
    // Waits for the exit (killing it after `timeout_ms`); returns the exit
    // status, or -1 when it had to be killed. Reads the rest of stderr.
    int wait(int timeout_ms);
    ~Child();
};
Child spawn(const std::vector<std::string>& args);

// A TCP port on 127.0.0.1 with nobody listening on it (free a moment ago).
int closed_port();
// A client socket connected to 127.0.0.1:`port`, or -1.
int connect_loopback(int port);

// Runs the pcsim binary to its end; returns the exit status, stderr in `err`.
int run_pcsim(const std::vector<std::string>& args, std::string& err, int timeout_ms = 60000);

// What a shell command prints.
std::string sh(const std::string& cmd);

// A tmux server of its own, for driving a program in a terminal as a person
// would. Each session runs a plain shell whose prompt is "ready:".
class Tmux {
public:
    // A server of its own per test, so that one shutting down never meets the next.
    Tmux();
    ~Tmux();
    std::string cmd(const std::string& rest) const { return "tmux -L " + sock_ + " -f /dev/null " + rest; }
    bool start(const std::string& session = "t", int cols = 100, int rows = 30);
    void keys(const std::string& k, const std::string& session = "t");
    std::string screen(const std::string& session = "t");
    bool wait_for(const std::string& text, int seconds, const std::string& session = "t");

private:
    std::string sock_;
    pid_t server_pid_ = -1;
};
bool have_tool(const char* name);

}  // namespace pcsim_test
