// One DOSBox run for a test.
//
// A Session owns a private folder (under $TMPDIR, or /tmp) holding
//   dosbox.conf  the generated configuration (the user's own is never read:
//                DOSBox gets -conf and a HOME of its own)
//   c/           the folder mounted as drive C:, made empty for this run
//   home/        DOSBox's HOME
//   ready/       mounted as Y: in runs with key input; [autoexec] writes
//                Y:\READY before the commands, and keys wait for it
//   dosbox.log   DOSBox's stdout and stderr
//   xvfb.log     the X server's output, when the run has a display
// and every process it starts (DOSBox, Xvfb, the xdotool calls), each ended by
// its own pid when the Session goes (or at the time limit).
//
// Use:
//   dosbox::Options o;
//   o.commands = {"DIR > C:\\DIR.TXT"};          // [autoexec], run from C:
//   dosbox::Session s(o);
//   s.put_file("GVTITLE.COM", build_dir / "dos/GVTITLE.COM");
//   s.start();
//   ASSERT_TRUE(s.wait_exit()) << s.log();      // false: the time limit ended it
//   auto dir = s.read("DIR.TXT");               // case-blind name on drive C:
//
// For key input set `keyboard`: DOSBox then runs on its own Xvfb display
// (SDL's x11 driver; without `keyboard` it runs with SDL's dummy video
// driver), and type()/keys() send keys to its window. With `exit_at_end` off,
// DOSBox stays at its prompt after the commands and the test ends it by keys
// ("exit") or lets the destructor end it.
//
// Timing: DOSBox runs in real time. The limit counts from start(); every wait
// stops at it, and then DOSBox is ended and wait_exit() reports false. With
// fixed cycles the emulated CPU's speed does not depend on the host's load,
// but the host may still fall behind: pick the limit with room.
//
// Reading the screen while a program runs (needs `keyboard`): pictures of
// DOSBox's window (ImageMagick's import) read cell by cell through a glyph
// table learned from a chart in the same run (screen_shot.h):
//   s.show_glyph_chart();   s.start();
//   dosbox::Glyphs g;       ASSERT_TRUE(s.learn_glyphs(g));
//   s.type("VANDREL"); s.keys("Return");
//   ASSERT_TRUE(s.wait_for_screen(g, [](const dosbox::TextScreen& t) {
//       return t.contains("Welcome"); }, 20s));
//
// When a run ends it prints how close it came to its limits: the share of
// its time limit it used and the wait that held latest within its allowance
// (a test that passes near its limits on a quiet machine fails on a busy one).
//
// Set GV_DOSBOX_KEEP=1 in the environment to keep the folder for a look
// afterwards (its path is in folder()).
//
// Errors in setting a run up (no dosbox on PATH, no X server) throw
// std::runtime_error, which gtest reports as a failure of the test.
#pragma once

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "tests/dosbox/process.h"
#include "tests/dosbox/screen_shot.h"
#include "tests/dosbox/x_display.h"

namespace dosbox {

struct Options {
    // [cpu] cycles; "fixed N" keeps the emulated speed independent of the host.
    std::string cycles = "fixed 20000";
    // [dosbox] machine: svga_s3 (colour, mode 3 at B800), hercules (mono), ...
    std::string machine = "svga_s3";
    // Lines under [serial], e.g. "serial1=nullmodem server:127.0.0.1 port:5000".
    // Ports not named here are disabled.
    std::vector<std::string> serial;
    // More configuration, appended verbatim ("[section]" lines and "key=value").
    std::vector<std::string> extra_config;
    // DOS commands for [autoexec], run after mounting the folder as C: and
    // changing to it.
    std::vector<std::string> commands;
    bool exit_at_end = true;  // an "exit" after the commands
    bool keyboard = false;    // an Xvfb display of its own, for type()/keys()
    std::chrono::milliseconds time_limit{60000};
    int key_delay_ms = 60;  // between key events sent by type()/keys()
};

class Session {
public:
    explicit Session(Options o);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    const std::filesystem::path& folder() const { return folder_; }
    std::filesystem::path drive_c() const { return folder_ / "c"; }
    const Options& options() const { return options_; }

    // Files on drive C: before (or while) DOSBox runs. DOS names, e.g. "A.TXT"
    // or "SUB\\B.TXT".
    void put(std::string_view dos_name, std::string_view bytes);
    void put_file(std::string_view dos_name, const std::filesystem::path& host_file);

    // Writes the configuration and starts DOSBox (and Xvfb first, with `keyboard`).
    void start();
    pid_t pid() const { return dosbox_.pid(); }
    bool running();
    // Waits for DOSBox to end by itself. False when the time limit ended it.
    bool wait_exit();
    // Ends DOSBox now (and the display).
    void stop();
    // Waits until `pred()` holds, polling, at most until `within` from now or
    // the time limit, whichever comes first. True when it held.
    template <class Pred>
    bool wait_for(Pred pred, std::chrono::milliseconds within,
                  std::chrono::milliseconds poll = std::chrono::milliseconds(20));
    // Waits until file `dos_name` on drive C: exists and DOSBox has closed
    // it (so it holds all the program wrote).
    bool wait_for_file(std::string_view dos_name, std::chrono::milliseconds within);

    // A file from drive C: (its name compared case-blind, as DOS would); nothing
    // when it is not there.
    std::optional<std::string> read(std::string_view dos_name) const;
    std::string log() const;                // DOSBox's output so far
    std::string config_text() const;        // the generated configuration

    // Key input (needs `keyboard`): text typed character by character, and
    // xdotool key names. False when sending failed.
    bool type(std::string_view text);
    bool keys(std::string_view names);
    // Screen reading: show_glyph_chart() (before start()) puts the chart on
    // drive C: and adds commands that clear the screen, show it from row 0
    // and write C:\GLYPHS.OK; learn_glyphs() waits for that, then learns
    // DOSBox's font from the picture. False when the chart never showed.
    void show_glyph_chart();
    bool learn_glyphs(Glyphs& glyphs);
    // A picture of DOSBox's window as it is now (needs `keyboard`); nothing
    // when it could not be taken.
    std::optional<Picture> picture();
    // Reads the screen through `glyphs` until `pred(screen)` holds, at most
    // `within` (and the time limit). The last screen read is left in `last`.
    template <class Pred>
    bool wait_for_screen(const Glyphs& glyphs, Pred pred, std::chrono::milliseconds within,
                         TextScreen* last = nullptr);
    const XDisplay* display() const { return display_.get(); }

    Clock::time_point deadline() const { return deadline_; }

private:
    std::filesystem::path host_path(std::string_view dos_name) const;
    unsigned long window();
    bool held_open(const std::filesystem::path& file) const;
    void note_wait(Clock::duration took, Clock::duration allowed);
    void print_margins() const;

    Options options_;
    std::filesystem::path folder_;
    std::unique_ptr<XDisplay> display_;
    Child dosbox_;
    Clock::time_point deadline_{};
    unsigned long window_ = 0;
    Clock::time_point started_{};
    Clock::duration closest_took_{}, closest_allowed_{};
};

template <class Pred>
bool Session::wait_for(Pred pred, std::chrono::milliseconds within, std::chrono::milliseconds poll) {
    auto began = Clock::now();
    auto until = std::min(deadline_, began + within);
    for (;;) {
        if (pred()) {
            note_wait(Clock::now() - began, until - began);
            return true;
        }
        if (Clock::now() >= until) return false;
        std::this_thread::sleep_for(poll);
    }
}

template <class Pred>
bool Session::wait_for_screen(const Glyphs& glyphs, Pred pred, std::chrono::milliseconds within,
                              TextScreen* last) {
    std::optional<Picture> before;
    return wait_for(
        [&] {
            auto p = picture();
            if (!p) return false;
            TextScreen t = glyphs.read(*p);
            if (last) *last = t;
            // A picture taken while DOSBox repaints its window has cells half
            // old and half new, which read as unknown glyphs: such a screen
            // counts only once the next picture is the same.
            if (t.unknown_cells() > 0) {
                bool steady = before && before->rgb == p->rgb;
                before = std::move(p);
                if (!steady) return false;
            }
            return pred(t);
        },
        // A picture costs the host some milliseconds of work: ten a second
        // follow a screen closely enough and leave DOSBox its time.
        within, std::chrono::milliseconds(100));
}

// A TCP port on 127.0.0.1 that was free a moment ago, for DOSBox's
// nullmodem and modem lines.
int free_tcp_port();

// The folder the DOS build writes its .COM files to (build/dos), from the
// GV_DOS_DIR compile definition.
std::filesystem::path dos_build_dir();

}  // namespace dosbox
