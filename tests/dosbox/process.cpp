/*
 * Starts programs through one shared fork-and-exec helper and sees that they are reaped. Child
 * keeps a process running beside the caller with its output in a file, and is polled by
 * wait_until() or stopped by end(). run_tool() instead blocks, gathering output through a pipe
 * until the program finishes or its time is up. environment_with() builds a changed copy of the
 * caller's environment in the form both take.
 */
#include "tests/dosbox/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace dosbox {
namespace {

// The pointers borrow from the strings in v, which must stay alive and unchanged until exec. The
// closing null is the end mark exec needs.
std::vector<char*> c_strings(const std::vector<std::string>& v) {
    std::vector<char*> out;
    for (const auto& s : v) out.push_back(const_cast<char*>(s.c_str()));
    out.push_back(nullptr);
    return out;
}

// Everything the child needs is prepared before fork: after it, only
// async-signal-safe calls.
pid_t fork_exec(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                int out_fd, int pass_fd, int pass_as) {
    if (argv.empty()) throw std::runtime_error("spawn: no program");
    auto args = c_strings(argv);
    auto envp = c_strings(env);
    std::string path = argv[0];
    pid_t parent = getpid();
    pid_t pid = fork();
    if (pid < 0) throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
    if (pid == 0) {
        // A test that dies without its destructors (a crash, an abort, the
        // time limit of the test runner) takes its children with it; one
        // that died before this line leaves the child to end itself here.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent) _exit(127);
        int null_in = open("/dev/null", O_RDONLY);
        if (null_in >= 0) dup2(null_in, 0);
        if (out_fd >= 0) {
            dup2(out_fd, 1);
            dup2(out_fd, 2);
        }
        if (pass_fd >= 0) {
            // The copy made by dup2 has close-on-exec off, but when both numbers are equal no copy
            // is made, so the flag is cleared explicitly below.
            if (pass_fd != pass_as) dup2(pass_fd, pass_as);
            fcntl(pass_as, F_SETFD, 0);
        }
        // execvpe looks argv[0] up on PATH as the caller's environment has it.
        execvpe(path.c_str(), args.data(), envp.data());
        // Reached only when exec failed. The caller already has a valid pid and learns of the
        // failure as exit status 127.
        _exit(127);
    }
    return pid;
}

}  // namespace

Child::Child(const Spawn& s) {
    int out_fd = open(s.output.empty() ? "/dev/null" : s.output.c_str(),
                      O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (out_fd < 0) throw std::runtime_error("cannot open " + s.output.string());
    try {
        pid_ = fork_exec(s.argv, s.env, out_fd, s.pass_fd, s.pass_as);
    } catch (...) {
        close(out_fd);
        throw;
    }
    // The child holds its own duplicates as stdout and stderr, so the parent's copy is no longer
    // needed.
    close(out_fd);
}

Child::Child(Child&& o) noexcept : pid_(o.pid_), exited_(o.exited_), status_(o.status_) {
    o.pid_ = -1;
}

Child& Child::operator=(Child&& o) noexcept {
    if (this != &o) {
        // The process held so far is ended first, since its pid is about to be overwritten and
        // could not be reaped afterwards.
        end();
        pid_ = o.pid_;
        exited_ = o.exited_;
        status_ = o.status_;
        o.pid_ = -1;
    }
    return *this;
}

// The child is checked before the clock, so a deadline already past still gives one check, which
// end() relies on. Once the exit is recorded, waitpid is not called again, as the system may reuse
// the pid.
bool Child::wait_until(Clock::time_point deadline) {
    if (!started()) return true;
    for (;;) {
        if (exited_) return true;
        int st = 0;
        pid_t r = waitpid(pid_, &st, WNOHANG);
        // ECHILD means there is no such child left to wait for. It counts as exited, with the
        // status left at 0.
        if (r == pid_ || (r < 0 && errno == ECHILD)) {
            exited_ = true;
            status_ = st;
            return true;
        }
        if (Clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// Escalates in steps: reap a child that has already finished, then SIGTERM with 1.5 seconds to
// comply, then SIGKILL with up to 10 seconds for the exit to show.
void Child::end() {
    if (!started() || exited_) return;
    if (wait_until(Clock::now())) return;
    kill(pid_, SIGTERM);
    if (wait_until(Clock::now() + std::chrono::milliseconds(1500))) return;
    kill(pid_, SIGKILL);
    wait_until(Clock::now() + std::chrono::seconds(10));
}

// An override without an equals sign removes the variable: {"A=1", "B"} sets A and drops B,
// whatever the caller's environment held for either.
std::vector<std::string> environment_with(const std::vector<std::string>& overrides) {
    std::vector<std::string> env;
    auto name_of = [](const std::string& s) { return s.substr(0, s.find('=')); };
    for (char** e = environ; e && *e; ++e) {
        std::string entry = *e;
        bool replaced = false;
        for (const auto& o : overrides) replaced = replaced || name_of(o) == name_of(entry);
        if (!replaced) env.push_back(entry);
    }
    for (const auto& o : overrides)
        if (o.find('=') != std::string::npos) env.push_back(o);
    return env;
}

ToolResult run_tool(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                    std::chrono::milliseconds limit) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    pid_t pid = -1;
    try {
        pid = fork_exec(argv, env, fds[1], -1, -1);
    } catch (...) {
        close(fds[0]);
        close(fds[1]);
        throw;
    }
    // While the parent held a write end, read would never report end of file, even after the tool
    // had gone.
    close(fds[1]);
    ToolResult r;
    auto deadline = Clock::now() + limit;
    char buf[4096];
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) break;
        pollfd p{fds[0], POLLIN, 0};
        // A timeout or an interrupted poll goes back to the deadline check above, which decides
        // whether to stop.
        if (poll(&p, 1, int(left.count())) <= 0) continue;
        ssize_t n = read(fds[0], buf, sizeof buf);
        if (n <= 0) break;
        r.out.append(buf, size_t(n));
    }
    close(fds[0]);
    // Reap it; a tool still running after its time is ended like any child.
    for (;;) {
        int st = 0;
        if (waitpid(pid, &st, WNOHANG) == pid) {
            // A tool killed by a signal counts as not finished and gets status -1.
            r.finished = WIFEXITED(st);
            r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
            return r;
        }
        // The same deadline covers reading and reaping, so a tool that closes its output early but
        // keeps running is still killed on time. The output gathered so far is returned.
        if (Clock::now() >= deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &st, 0);
            return r;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

bool on_path(const std::string& name) {
    const char* path = std::getenv("PATH");
    if (!path) return false;
    std::string p = path;
    size_t start = 0;
    // For "/bin:/usr/bin" the entries start at 0 and 5, and the next start, 14, exceeds the length
    // of 13 and ends the loop. Empty entries are skipped.
    while (start <= p.size()) {
        size_t end = p.find(':', start);
        if (end == std::string::npos) end = p.size();
        std::string dir = p.substr(start, end - start);
        if (!dir.empty() && access((dir + "/" + name).c_str(), X_OK) == 0) return true;
        start = end + 1;
    }
    return false;
}

}  // namespace dosbox
