/*
 * Helpers for tests that join DOSBox to another program over a serial line and judge the outcome
 * from the line log on disk. A test makes a folder, fills in a script and builds the options for
 * both ends. It then types keys and waits, while check_log reads the whole log afresh at each
 * look, so no state is held between looks. Separately, a thread times a DOS program by the marker
 * files that appear on its drive.
 */
#include "tests/gv_dosbox/fixture.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>

namespace gvdosbox {

namespace fs = std::filesystem;

TestFolder::TestFolder() {
    // An empty TMPDIR counts as unset. mkdtemp overwrites the six X's in place, so it needs the
    // string's own writable buffer.
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/gv-link-XXXXXX";
    if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot make a test folder");
    path = pattern;
}

TestFolder::~TestFolder() {
    const char* keep = std::getenv("GV_DOSBOX_KEEP");
    if (keep && *keep && std::string(keep) != "0") return;
    // The error code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    fs::remove_all(path, ec);
}

fs::path script_for(const std::string& name, const fs::path& out) {
    std::string text = read_file(fs::path(GV_SCRIPT_DIR) / name);
    if (text.empty()) throw std::runtime_error("no script " + name);
    // The search restarts at the front after a replacement, so the folder's path must not contain
    // the marker itself, or the loop would not end.
    for (size_t at; (at = text.find("@OUT@")) != std::string::npos;) text.replace(at, 5, out.string());
    fs::path p = out / name;
    std::ofstream(p) << text;
    return p;
}

fs::path dos_program(const std::string& name) { return dosbox::dos_build_dir() / name; }

// A log that cannot be read, or holds no conversation, comes back as a report with one fault
// rather than an exception, so the waits below can poll a log that is still being written.
linktools::LinkReport check_log(const fs::path& log) {
    linktools::LinkReport none;
    try {
        auto bytes = linktools::read_line_log_file(log.string());
        auto view = linktools::default_view(bytes);
        if (view) return linktools::check_link(bytes, *view);
        none.faults.push_back({0, "line log without a conversation: " + log.string()});
    } catch (const linktools::LogError& e) {
        none.faults.push_back({0, e.what()});
    }
    return none;
}

// Takes a raw text screen of two bytes a cell and skips the attributes: row 1, column 2 is read
// from offset 164. Zero bytes become blanks and are trimmed at the row's end like spaces; other
// unprintable bytes become dots. A short dump ends early.
std::string screen_rows(const std::string& raw) {
    std::string s;
    for (size_t row = 0; row < 25 && row * 160 < raw.size(); ++row) {
        std::string line;
        for (size_t col = 0; col < 80 && row * 160 + col * 2 < raw.size(); ++col) {
            auto c = uint8_t(raw[row * 160 + col * 2]);
            line += c == 0 ? ' ' : (c >= 32 && c < 127) ? char(c) : '.';
        }
        while (!line.empty() && line.back() == ' ') line.pop_back();
        s += line + "\n";
    }
    return s;
}

fs::path artefact_dir() {
    fs::path p = fs::path(GV_ARTEFACT_DIR);
    fs::create_directories(p);
    return p;
}

bool save_screenshot(dosbox::Session& s, const std::string& name) {
    fs::path shots = s.folder() / "capture";
    fs::create_directories(shots);  // DOSBox writes into it but does not make it
    auto count = [&] {
        std::error_code ec;
        size_t n = 0;
        for (auto it = fs::directory_iterator(shots, ec); !ec && it != fs::directory_iterator(); ++it) ++n;
        return n;
    };
    // Counted before the key press, so that pictures from earlier calls are not taken for the new
    // one. The greatest file name is then taken as the newest.
    size_t before = count();
    if (!s.keys("ctrl+F5")) return false;
    if (!s.wait_for([&] { return count() > before; }, 10s)) return false;
    fs::path newest;
    for (const auto& e : fs::directory_iterator(shots))
        if (newest.empty() || e.path().filename() > newest.filename()) newest = e.path();
    // DOSBox writes the file as it goes: wait for it to stop growing.
    std::uintmax_t last = 0;
    // Two looks must find the same size, and not zero: sizes 0, 4096, 9000, 9000 end the wait at
    // the fourth look.
    s.wait_for([&] { auto n = fs::file_size(newest); bool same = n == last && n > 0; last = n; return same; }, 5s);
    std::error_code ec;
    fs::copy_file(newest, artefact_dir() / name, fs::copy_options::overwrite_existing, ec);
    return !ec;
}

namespace {
// Reading the whole log again costs time the DOSBoxes beside the test need
// (they run in real time): a few looks a second are enough.
template <class Check>
auto every_quarter_second(Check check) {
    // The epoch as starting time lets the first look through at once. The time is taken before the
    // check, so a check of 100 ms leaves a pause of only 150 ms.
    return [check, last = dosbox::Clock::time_point{}]() mutable {
        if (dosbox::Clock::now() - last < 250ms) return false;
        last = dosbox::Clock::now();
        return check();
    };
}
}  // namespace

bool log_shows(dosbox::Session& s, const fs::path& log, const std::string& text, std::chrono::milliseconds within) {
    return s.wait_for(every_quarter_second([&] { return check_log(log).screen_text().find(text) != std::string::npos; }),
                      within);
}

bool wait_quiet(dosbox::Session& s, const fs::path& log, std::chrono::milliseconds within) {
    // Quiet means two small updates in a row, not a silent line: after updates of 900, 40 and 70
    // bytes it still takes two more below 64.
    return s.wait_for(every_quarter_second([&] {
                          auto r = check_log(log);
                          size_t n = r.updates.size();
                          return n >= 2 && r.updates[n - 1].bytes < 64 && r.updates[n - 2].bytes < 64;
                      }),
                      within);
}

std::vector<std::string> pcsim_on_line(const TestFolder& dir, const std::string& drive, const std::string& exec,
                                       const std::string& script) {
    fs::create_directories(dir / drive);
    // Port 0 lets the system choose a free port; DOSBox must then be given the port really chosen.
    return {"--com1", "listen:127.0.0.1:0", "--drive", (dir / drive).string(), "--exec", exec,
            "--script", script_for(script, dir.path).string(), "--line-log", (dir / "line.log").string()};
}

dosbox::Options dosbox_on_line(int port, std::vector<std::string> commands, std::chrono::seconds limit) {
    dosbox::Options o;
    o.serial = {nullmodem_to(port)};
    o.commands = std::move(commands);
    o.exit_at_end = false;
    o.time_limit = limit;
    return o;
}

bool wait_answered(dosbox::Session& s, const fs::path& log, size_t keys, std::chrono::milliseconds within) {
    // The count covers the whole log, not just keys typed since the call, and a single unanswered
    // key holds the wait.
    return s.wait_for(every_quarter_second([&] {
                          auto r = check_log(log);
                          if (r.keys.size() < keys) return false;
                          for (const auto& k : r.keys)
                              if (k.answered_by < 0) return false;
                          return true;
                      }),
                      within);
}

::testing::AssertionResult type_line(dosbox::Session& s, const fs::path& log, const std::string& text,
                                     const std::string& shows, std::chrono::milliseconds within) {
    size_t keys_before = check_log(log).keys.size();
    if (!s.type(text) || !s.keys("Return")) return ::testing::AssertionFailure() << "the key tool failed";
    bool shown = log_shows(s, log, shows, within);
    auto r = check_log(log);
    // Only keys sent since the call are examined, and before the missing text is reported, since a
    // zero key is the more telling failure.
    for (size_t k = keys_before; k < r.keys.size(); ++k)
        if (r.keys[k].character == 0 && r.keys[k].scan == 0)
            return ::testing::AssertionFailure() << "a key of value 0000 went out while \"" << text << "\" was typed";
    if (!shown) return ::testing::AssertionFailure() << "\"" << shows << "\" never showed:\n" << r.screen_text();
    return ::testing::AssertionSuccess();
}

std::string nullmodem_to(int port) {
    // DOSBox is the connecting end, so the other side must already listen. Transparent mode keeps
    // handshake signals out of the byte stream.
    return "serial1=nullmodem server:127.0.0.1 port:" + std::to_string(port) + " transparent:1";
}

PrintTimes::PrintTimes(fs::path drive, std::chrono::milliseconds stop_after)
    : drive_(std::move(drive)), stop_after_(stop_after), thread_([this] { run(); }) {}

PrintTimes::~PrintTimes() {
    stop_ = true;
    thread_.join();
}

void PrintTimes::run() {
    // Names are compared in upper case because the host's file system may tell cases apart;
    // callers pass capitals.
    auto exists = [this](const std::string& name) {
        std::error_code ec;
        for (auto it = fs::directory_iterator(drive_, ec); !ec && it != fs::directory_iterator(); ++it) {
            std::string n = it->path().filename().string();
            std::transform(n.begin(), n.end(), n.begin(), [](unsigned char c) { return char(std::toupper(c)); });
            if (n == name) return true;
        }
        return false;
    };
    bool stop_put = false;
    while (!stop_ && !end_ns_) {
        // Zero stands for "not seen yet", so one is added to keep a real time from being zero.
        int64_t now = std::chrono::duration_cast<std::chrono::nanoseconds>(dosbox::Clock::now() - made_).count() + 1;
        if (!start_ns_ && exists("PSTART.TXT")) start_ns_ = now;
        if (start_ns_ && exists("PEND.TXT")) end_ns_ = now;
        // With a limit of 2000 ms and a start seen at 500 ms, STOP.TXT is written on the first
        // pass from 2500 ms on, and once only. A limit of zero never writes it.
        if (start_ns_ && !stop_put && stop_after_.count() > 0 &&
            now - start_ns_ >= std::chrono::duration_cast<std::chrono::nanoseconds>(stop_after_).count()) {
            std::ofstream(drive_ / "STOP.TXT") << "stop\r\n";
            stop_put = true;
        }
        std::this_thread::sleep_for(1ms);
    }
}

double PrintTimes::seconds() const {
    int64_t a = start_ns_, b = end_ns_;
    return a && b ? double(b - a) / 1e9 : 0;
}

// Compares the guest's timer ticks with real time: 182 ticks in 10 seconds give about 1.0, 91 give
// 0.5. There is no result until both files hold a count and both times were seen.
std::optional<double> PrintTimes::ticks_kept(const dosbox::Session& s) const {
    auto ticks = [&](const char* name) -> std::optional<long> {
        auto text = s.read(name);
        if (!text || text->find("ticks=") == std::string::npos) return std::nullopt;
        return std::strtol(text->c_str() + text->find("ticks=") + 6, nullptr, 10);
    };
    auto a = ticks("PSTART.TXT"), b = ticks("PEND.TXT");
    double wall = seconds();
    if (!a || !b || wall <= 0) return std::nullopt;
    constexpr double TICK_S = 65536.0 / 1193182.0;
    return double(*b - *a) * TICK_S / wall;
}

}  // namespace gvdosbox
