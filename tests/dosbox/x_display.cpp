/*
 * Runs a private Xvfb server and works the windows on it through short runs of xdotool and import.
 * The constructor must learn the display number from the server's pipe first, because the
 * environment that every tool run gets is built from it. Callers then look up a window id with
 * window_of and pass it to the input and capture calls. The input calls take the focus first and
 * send nothing if that fails; a tool run counts as success only when it finished with status 0.
 */
#include "tests/dosbox/x_display.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace dosbox {

namespace {
constexpr int DISPLAYFD = 9;  // where Xvfb writes the number it chose
}

XDisplay::XDisplay(const std::filesystem::path& log, std::chrono::milliseconds limit) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    Spawn s;
    // -displayfd: Xvfb takes the first free display number under its lock
    // files and reports it, so parallel runs never collide.
    s.argv = {"Xvfb", "-displayfd", std::to_string(DISPLAYFD), "-screen", "0", "1024x768x24",
              "-nolisten", "tcp", "-noreset"};
    s.env = environment_with({"DISPLAY"});
    s.output = log;
    s.pass_fd = fds[1];
    s.pass_as = DISPLAYFD;
    try {
        server_ = Child(s);
    } catch (...) {
        close(fds[0]);
        close(fds[1]);
        throw;
    }
    // The parent's write end has to go, or a server that dies early would never show as end of
    // file and the loop below would wait out the whole limit.
    close(fds[1]);
    std::string number;
    auto deadline = Clock::now() + limit;
    while (number.find('\n') == std::string::npos) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) break;
        pollfd p{fds[0], POLLIN, 0};
        // A timeout or an interrupted poll goes round again, so the time left is worked out afresh
        // and the deadline still holds.
        if (poll(&p, 1, int(left.count())) <= 0) continue;
        char buf[32];
        ssize_t n = read(fds[0], buf, sizeof buf);
        if (n <= 0) break;
        number.append(buf, size_t(n));
    }
    close(fds[0]);
    while (!number.empty() && (number.back() == '\n' || number.back() == '\r')) number.pop_back();
    // Throwing here destroys the already built server_, so no server outlives a failed
    // constructor.
    if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos)
        throw std::runtime_error("Xvfb did not report a display (see " + log.string() + ")");
    name_ = ":" + number;
    env_ = environment_with({"DISPLAY=" + name_});
}

ToolResult XDisplay::tool(std::vector<std::string> argv, std::chrono::milliseconds limit) {
    return run_tool(argv, env_, limit);
}

unsigned long XDisplay::window_of(pid_t pid, Clock::time_point deadline) {
    for (;;) {
        // SDL names its window late; --onlyvisible skips the hidden helper windows.
        auto r = tool({"xdotool", "search", "--onlyvisible", "--pid", std::to_string(pid)},
                      std::chrono::seconds(5));
        std::istringstream in(r.out);
        unsigned long id = 0, last = 0;
        while (in >> id) last = id;
        if (last != 0) return last;
        // Tested after the search, so even a deadline already past gets one look.
        if (Clock::now() >= deadline) return 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

bool XDisplay::focus(unsigned long window) {
    auto r = tool({"xdotool", "windowfocus", "--sync", std::to_string(window)},
                  std::chrono::seconds(5));
    return r.finished && r.status == 0;
}

bool XDisplay::type(unsigned long window, std::string_view text, int delay_ms) {
    if (!focus(window)) return false;
    // Twice the nominal typing time plus 5 s to spare: 20 characters at 50 ms give 7000 ms.
    auto limit = std::chrono::milliseconds(5000 + 2 * delay_ms * long(text.size()));
    auto r = tool({"xdotool", "type", "--delay", std::to_string(delay_ms), "--", std::string(text)},
                  limit);
    return r.finished && r.status == 0;
}

bool XDisplay::keys(unsigned long window, std::string_view names, int delay_ms) {
    if (!focus(window)) return false;
    std::vector<std::string> argv = {"xdotool", "key", "--delay", std::to_string(delay_ms), "--"};
    std::istringstream in{std::string(names)};
    std::string k;
    while (in >> k) argv.push_back(k);
    // The count includes the five fixed words, so two keys at 50 ms get 5700 ms.
    auto r = tool(argv, std::chrono::milliseconds(5000 + 2 * delay_ms * long(argv.size())));
    return r.finished && r.status == 0;
}

bool XDisplay::capture(unsigned long window, const std::filesystem::path& file) {
    auto r = tool({"import", "-window", std::to_string(window), "-depth", "8", "ppm:" + file.string()},
                  std::chrono::seconds(10));
    return r.finished && r.status == 0;
}

}  // namespace dosbox
