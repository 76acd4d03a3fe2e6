// Child processes for the DOSBox tests: started with a chosen environment and
// output file, waited for against a deadline, and ended by their own pid only
// (other tests and people run DOSBox and Xvfb on the same machine).
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace dosbox {

using Clock = std::chrono::steady_clock;

struct Spawn {
    std::vector<std::string> argv;  // argv[0] is looked up on PATH
    std::vector<std::string> env;   // the whole environment, "NAME=value"
    std::filesystem::path output;   // stdout and stderr go here; empty: /dev/null
    int pass_fd = -1;               // an extra descriptor the child keeps ...
    int pass_as = -1;               // ... under this number
};

// One started process. Destroying it ends the process (SIGTERM, a short
// grace, SIGKILL) and reaps it, so nothing outlives a test. A test that dies
// without running its destructors takes its children with it: each gets
// SIGKILL when the thread that started it ends, so start them from the
// test's own thread.
class Child {
public:
    Child() = default;
    explicit Child(const Spawn& s);  // throws std::runtime_error when it cannot start
    Child(Child&& o) noexcept;
    Child& operator=(Child&& o) noexcept;
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    ~Child() { end(); }

    pid_t pid() const { return pid_; }
    bool started() const { return pid_ > 0; }
    // True once the process has ended (reaped here); waits at most until `deadline`.
    bool wait_until(Clock::time_point deadline);
    bool running() { return started() && !wait_until(Clock::now()); }
    // Its waitpid status once it has ended.
    std::optional<int> status() const { return exited_ ? std::optional<int>(status_) : std::nullopt; }
    void end();

private:
    pid_t pid_ = -1;
    bool exited_ = false;
    int status_ = 0;
};

// The environment of this process with `overrides` ("NAME=value" sets,
// "NAME" alone removes).
std::vector<std::string> environment_with(const std::vector<std::string>& overrides);

struct ToolResult {
    bool finished = false;  // false: the time ran out and the tool was ended
    int status = -1;        // exit code when finished
    std::string out;        // its stdout
};

// Runs a short-lived tool (xdotool, import) and collects its stdout.
ToolResult run_tool(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                    std::chrono::milliseconds limit);

// True when `name` is an executable on PATH.
bool on_path(const std::string& name);

}  // namespace dosbox
