// What the tests of the package across DOSBox and pcsim share: a folder of
// their own, the pcsim scripts with the folder filled in, the DOS programs,
// and reading the line log as a conversation.
#pragma once
#include <atomic>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/dosbox/session.h"
#include "tests/gv_dosbox/pcsim_child.h"
#include "tools/link_check.h"

namespace gvdosbox {

using namespace std::chrono_literals;

// A fresh folder, removed at the end unless GV_DOSBOX_KEEP is set.
struct TestFolder {
    TestFolder();
    ~TestFolder();
    std::filesystem::path path;
    std::filesystem::path operator/(const std::string& name) const { return path / name; }
};

// A script from tests/gv_dosbox/scripts with @OUT@ replaced by `out`,
// written into `out`; returns its path.
std::filesystem::path script_for(const std::string& name, const std::filesystem::path& out);

// A .COM file of the DOS build.
std::filesystem::path dos_program(const std::string& name);

// The line log read as a conversation, from the PC that logged it.
linktools::LinkReport check_log(const std::filesystem::path& log);

// The 25 rows of a 4000-byte screen image, characters only, trailing blanks cut.
std::string screen_rows(const std::string& raw);

// Where the tests leave their pictures and figures for a look afterwards.
std::filesystem::path artefact_dir();

// DOSBox's own screenshot of a run with a display (Ctrl-F5), copied to the
// artefact folder as `name`; false when none came.
bool save_screenshot(dosbox::Session& s, const std::string& name);

// Waits until the line log shows `text` on the screen the remote was sent.
bool log_shows(dosbox::Session& s, const std::filesystem::path& log, const std::string& text,
               std::chrono::milliseconds within);

// Waits until the line log's last two updates are small: no whole picture is
// on its way, so keys typed now go out at once instead of filling the
// remote's queue of 15.
bool wait_quiet(dosbox::Session& s, const std::filesystem::path& log, std::chrono::milliseconds within);

// pcsim's options for one PC on a line of its own: COM1 listening on
// 127.0.0.1 (a free port), the folder's `drive` as drive C:, `exec` at its
// prompt, the script `script` (see script_for) and the line log line.log.
std::vector<std::string> pcsim_on_line(const TestFolder& dir, const std::string& drive, const std::string& exec,
                                       const std::string& script);

// A DOSBox whose COM1 goes to 127.0.0.1:`port`, running `commands` and then
// staying at its prompt until the test ends it.
dosbox::Options dosbox_on_line(int port, std::vector<std::string> commands, std::chrono::seconds limit);

// Waits until the line log holds at least `keys` key packets and every one
// of them has been answered by an update.
bool wait_answered(dosbox::Session& s, const std::filesystem::path& log, size_t keys, std::chrono::milliseconds within);

// Types a command line into a DOSBox run with a display and waits for
// `shows` on the screen the line log carries. Fails if that never comes, or
// if a key of value 0000 went out meanwhile (the BIOS's Ctrl-Break mark: the
// host would take the next key typed with it).
::testing::AssertionResult type_line(dosbox::Session& s, const std::filesystem::path& log, const std::string& text,
                                     const std::string& shows, std::chrono::milliseconds within);

// The nullmodem line to a relay or a pcsim on 127.0.0.1.
std::string nullmodem_to(int port);

// COSTLOAD PRINT's files PSTART.TXT and PEND.TXT, created at a tick's edge
// before its first line and after its last: when each appeared on drive C:
// by this process's clock, looked for every millisecond. With `stop_after`,
// STOP.TXT is put there that long after PSTART.TXT, which ends the printing.
class PrintTimes {
public:
    explicit PrintTimes(std::filesystem::path drive, std::chrono::milliseconds stop_after = {});
    ~PrintTimes();
    PrintTimes(const PrintTimes&) = delete;
    PrintTimes& operator=(const PrintTimes&) = delete;
    // The BIOS ticks the two files hold, as a share of the ticks that fell
    // between their appearing; nothing while either is missing.
    std::optional<double> ticks_kept(const dosbox::Session& s) const;
    // Seconds between the two, 0 while either is missing.
    double seconds() const;

private:
    void run();
    std::filesystem::path drive_;
    std::chrono::milliseconds stop_after_;
    std::atomic<bool> stop_{false};
    // Nanoseconds since made, 0 until seen.
    const dosbox::Clock::time_point made_ = dosbox::Clock::now();
    std::atomic<int64_t> start_ns_{0}, end_ns_{0};
    std::thread thread_;
};

}  // namespace gvdosbox
