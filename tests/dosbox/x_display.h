// A private X display for one DOSBox run: an Xvfb server on a display number
// it picks itself (so parallel runs never share one), and key input sent with
// xdotool to the window of a given process.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>

#include "tests/dosbox/process.h"

namespace dosbox {

class XDisplay {
public:
    // Starts Xvfb, its log in `log`; throws when no display comes up within `limit`.
    XDisplay(const std::filesystem::path& log, std::chrono::milliseconds limit);
    ~XDisplay() = default;  // the Child ends the server

    const std::string& name() const { return name_; }  // ":N", the value for DISPLAY
    pid_t server_pid() const { return server_.pid(); }

    // Finds the top-level window of process `pid`, waiting for it until
    // `deadline`; 0 when none appeared.
    unsigned long window_of(pid_t pid, Clock::time_point deadline);

    // Gives `window` the keyboard focus and sends keys to it. `type` sends text
    // as typed characters; `keys` sends xdotool key names ("Return", "F10",
    // "ctrl+Pause", several separated by spaces). Each key is held and released
    // `delay_ms` apart, slow enough for the emulated keyboard. False when the
    // tool failed.
    bool type(unsigned long window, std::string_view text, int delay_ms);
    bool keys(unsigned long window, std::string_view names, int delay_ms);

    // Writes a picture of `window` to `file` as a binary PPM.
    bool capture(unsigned long window, const std::filesystem::path& file);

private:
    bool focus(unsigned long window);
    ToolResult tool(std::vector<std::string> argv, std::chrono::milliseconds limit);

    Child server_;
    std::string name_;
    std::vector<std::string> env_;
};

}  // namespace dosbox
