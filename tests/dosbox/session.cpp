/*
 * Runs one DOSBox process per Session inside a temporary folder and talks to it through files on
 * the mounted drive, X key events and window pictures. Options and files are gathered first;
 * start() turns the options into a configuration, so a later change to them has no effect on the
 * run. It also sets deadline_, which caps the waits that follow. Key input and pictures go through
 * window(), which holds them back until the READY marker exists and then caches the window id
 * until stop() clears it.
 */
#include "tests/dosbox/session.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace dosbox {
namespace fs = std::filesystem;

namespace {

// An empty TMPDIR counts as unset. mkdtemp replaces the X's in place, so the pattern has to be a
// writable string, and the same string is then the folder's path.
fs::path make_folder() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/gv-dosbox-XXXXXX";
    if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot make a folder for DOSBox");
    return pattern;
}

// toupper is undefined for negative values, which bytes from 80h up would be where char is signed;
// hence the cast.
std::string upper(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = char(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

// A file that is empty or cannot be opened gives an empty string, so log() can be called before
// start().
std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// DOSBox's configuration parser takes a path up to the end of the line;
// quotes keep one with spaces in one piece.
std::string quoted(const fs::path& p) { return "\"" + p.string() + "\""; }

}  // namespace

Session::Session(Options o) : options_(std::move(o)), folder_(make_folder()) {
    fs::create_directories(drive_c());
    fs::create_directories(folder_ / "home");
    fs::create_directories(folder_ / "ready");
}

// The margins are printed first, so the time taken by stop() is not counted. DOSBox and the
// display have to end before the folder they write to is removed. The error code keeps a failed
// removal from throwing out of the destructor.
Session::~Session() {
    print_margins();
    stop();
    const char* keep = std::getenv("GV_DOSBOX_KEEP");
    if (!(keep && *keep && std::string(keep) != "0")) {
        std::error_code ec;
        fs::remove_all(folder_, ec);
    }
}

fs::path Session::host_path(std::string_view dos_name) const {
    // Walk the DOS path a component at a time, taking whatever case the
    // host folder already has for each.
    fs::path at = drive_c();
    std::string name(dos_name);
    // The drive letter is dropped unread: "C:\SUB\B.TXT" becomes "\SUB\B.TXT", whose leading
    // backslash yields an empty part that the loop skips.
    if (name.size() >= 2 && name[1] == ':') name.erase(0, 2);
    std::istringstream parts(name);
    std::string part;
    while (std::getline(parts, part, '\\')) {
        if (part.empty()) continue;
        // The caller's spelling stands when no entry matches, so a new file gets its name as
        // written, while "sub\b.txt" still lands in an existing SUB.
        fs::path next = at / part;
        std::error_code ec;
        if (fs::is_directory(at, ec)) {
            for (const auto& e : fs::directory_iterator(at, ec))
                if (upper(e.path().filename().string()) == upper(part)) next = e.path();
        }
        at = next;
    }
    return at;
}

void Session::put(std::string_view dos_name, std::string_view bytes) {
    fs::path p = host_path(dos_name);
    fs::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + p.string());
}

void Session::put_file(std::string_view dos_name, const fs::path& host_file) {
    if (!fs::exists(host_file)) throw std::runtime_error("no such file: " + host_file.string());
    fs::path p = host_path(dos_name);
    fs::create_directories(p.parent_path());
    fs::copy_file(host_file, p, fs::copy_options::overwrite_existing);
}

// Section order matters here: a line belongs to the last "[section]" above it, and [autoexec] must
// come last because what follows it is run as commands.
std::string Session::config_text() const {
    std::ostringstream c;
    c << "[sdl]\nfullscreen=false\noutput=surface\nautolock=false\nusescancodes=false\n"
      << "[dosbox]\nmachine=" << options_.machine << "\nmemsize=16\ncaptures="
      // A setting takes its value as it stands, quotes and all (only the
      // autoexec's commands strip them), and the folder has no spaces.
      << (folder_ / "capture").string() << "\n"
      << "[render]\nframeskip=0\naspect=false\nscaler=none\n"
      << "[cpu]\ncore=normal\ncputype=auto\ncycles=" << options_.cycles << "\n"
      << "[mixer]\nnosound=true\n"
      << "[midi]\nmpu401=none\nmididevice=none\n"
      << "[sblaster]\nsbtype=none\n[gus]\ngus=false\n"
      << "[speaker]\npcspeaker=false\ntandy=off\ndisney=false\n"
      << "[joystick]\njoysticktype=none\n";
    c << "[serial]\n";
    // Each port gets exactly one default or the caller's own lines. With "serial1=nullmodem ..."
    // given, the prefix "serial1=" matches and only serial2 to serial4 are written as disabled.
    for (int port = 1; port <= 4; ++port) {
        std::string key = "serial" + std::to_string(port) + "=";
        bool given = false;
        for (const auto& line : options_.serial) given = given || line.rfind(key, 0) == 0;
        if (!given) c << key << "disabled\n";
    }
    for (const auto& line : options_.serial) c << line << "\n";
    c << "[dos]\nxms=true\nems=true\numb=true\nkeyboardlayout=none\n"
      << "[ipx]\nipx=false\n";
    // A line here without a "[section]" line before it would fall under [ipx].
    for (const auto& line : options_.extra_config) c << line << "\n";
    c << "[autoexec]\n"
      << "mount c " << quoted(drive_c()) << "\n"
      << "c:\n";
    // The marker tells the harness that DOSBox reads its keyboard: keys
    // sent while it is still starting up are lost.
    if (options_.keyboard)
        c << "mount y " << quoted(folder_ / "ready") << "\n"
          << "echo ready> Y:\\READY\n";
    for (const auto& line : options_.commands) c << line << "\n";
    if (options_.exit_at_end) c << "exit\n";
    return c.str();
}

void Session::start() {
    if (dosbox_.started()) throw std::runtime_error("DOSBox already started");
    if (!on_path("dosbox")) throw std::runtime_error("dosbox is not installed (scripts/deps.sh)");
    {
        std::ofstream conf(folder_ / "dosbox.conf", std::ios::trunc);
        conf << config_text();
        if (!conf) throw std::runtime_error("cannot write the DOSBox configuration");
    }
    // The clock starts before Xvfb does, so the display's startup is paid from the same time
    // limit. Until this point deadline_ is the clock's zero, and wait_for() would test its
    // condition once and give up.
    started_ = Clock::now();
    deadline_ = started_ + options_.time_limit;
    // An entry without "=" removes the variable: XDG_CONFIG_HOME here, and DISPLAY below in runs
    // without a keyboard, so neither leaks in from the host.
    std::vector<std::string> env_over = {"HOME=" + (folder_ / "home").string(),
                                         "SDL_AUDIODRIVER=dummy", "XDG_CONFIG_HOME"};
    if (options_.keyboard) {
        if (!on_path("Xvfb") || !on_path("xdotool"))
            throw std::runtime_error("Xvfb and xdotool are needed for key input (scripts/deps.sh)");
        // The display has to exist before DOSBox is started, since its name goes into the child's
        // environment.
        display_ = std::make_unique<XDisplay>(folder_ / "xvfb.log", std::chrono::seconds(15));
        env_over.push_back("DISPLAY=" + display_->name());
        env_over.push_back("SDL_VIDEODRIVER=x11");
    } else {
        env_over.push_back("DISPLAY");
        env_over.push_back("SDL_VIDEODRIVER=dummy");
    }
    Spawn s;
    s.argv = {"dosbox", "-conf", (folder_ / "dosbox.conf").string(), "-noconsole"};
    s.env = environment_with(env_over);
    s.output = folder_ / "dosbox.log";
    dosbox_ = Child(s);
}

bool Session::running() { return dosbox_.running(); }

// Keeps the successful wait that used the largest share of its allowance. After 3 s of 10 s, a
// wait of 2 s of 5 s replaces it, as 2 * 10 > 3 * 5. The products are doubles because two
// nanosecond counts of 10 s multiply to 10^20, more than 64 bits hold. A wait begun at or past the
// deadline has no allowance and is left out.
void Session::note_wait(Clock::duration took, Clock::duration allowed) {
    if (allowed <= Clock::duration::zero()) return;
    // Compared as shares of their allowances, cross-multiplied.
    if (closest_allowed_ == Clock::duration::zero() ||
        double(took.count()) * double(closest_allowed_.count()) >
            double(closest_took_.count()) * double(allowed.count())) {
        closest_took_ = took;
        closest_allowed_ = allowed;
    }
}

void Session::print_margins() const {
    if (!dosbox_.started()) return;
    using Seconds = std::chrono::duration<double>;
    auto s = [](Clock::duration d) { return std::chrono::duration_cast<Seconds>(d).count(); };
    auto ran = std::min(Clock::now(), deadline_) - started_;
    std::printf("DOSBox run %s: %.1f s of its %.0f s limit", folder_.filename().c_str(), s(ran),
                s(options_.time_limit));
    // A zero allowance means no wait has succeeded yet; the test also keeps the percentage from
    // dividing by zero.
    if (closest_allowed_ > Clock::duration::zero())
        std::printf("; closest wait %.1f s of %.1f s (%.0f%%)", s(closest_took_), s(closest_allowed_),
                    100.0 * s(closest_took_) / s(closest_allowed_));
    std::printf("\n");
    std::fflush(stdout);
}

// True says only that DOSBox ended in time; its exit status is not looked at. This wait is not
// passed to note_wait(), since the time limit is already reported on its own.
bool Session::wait_exit() {
    if (!dosbox_.started()) return false;
    bool ended = dosbox_.wait_until(deadline_);
    if (!ended) stop();
    return ended;
}

// DOSBox goes before its X server, so it does not lose its display while still running. The window
// id means nothing without that server. In a stopped run type(), keys() and picture() throw,
// because window() finds no display.
void Session::stop() {
    dosbox_.end();
    display_.reset();
    window_ = 0;
}

bool Session::wait_for_file(std::string_view dos_name, std::chrono::milliseconds within) {
    // DOSBox writes a DOS file through a buffered host file: the host sees
    // it empty or in part until the program closes it. So the file is ready
    // once it exists and DOSBox holds it open no more.
    return wait_for(
        [&] {
            std::error_code ec;
            // Looked up again on every poll, because the file may appear in the meantime under a
            // different case than the caller's.
            fs::path p = host_path(dos_name);
            return fs::is_regular_file(p, ec) && !held_open(p);
        },
        within);
}

// Compares the links in /proc/<pid>/fd with the file. Those links hold resolved paths, so the
// file's path is made canonical first; otherwise a TMPDIR reached through a symlink would never
// match. A descriptor closed during the scan fails to read and is passed over, and if the process
// is gone the file counts as closed.
bool Session::held_open(const fs::path& file) const {
    std::error_code ec;
    fs::path want = fs::canonical(file, ec);
    if (ec || !dosbox_.started()) return false;
    fs::path fds = fs::path("/proc") / std::to_string(dosbox_.pid()) / "fd";
    for (auto it = fs::directory_iterator(fds, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
        std::error_code link_ec;
        if (fs::read_symlink(it->path(), link_ec) == want && !link_ec) return true;
    }
    return false;
}

std::optional<std::string> Session::read(std::string_view dos_name) const {
    fs::path p = host_path(dos_name);
    std::error_code ec;
    if (!fs::is_regular_file(p, ec)) return std::nullopt;
    return slurp(p);
}

std::string Session::log() const { return slurp(folder_ / "dosbox.log"); }

// The first call may block for up to 30 s waiting for READY, then until the deadline for the
// window. Zero means no window and is not cached, so the next call tries again.
unsigned long Session::window() {
    if (!display_) throw std::runtime_error("key input needs Options::keyboard");
    if (window_ == 0) {
        std::error_code ec;
        if (!wait_for([&] { return fs::exists(folder_ / "ready" / "READY", ec); },
                      std::chrono::milliseconds(30000)))
            return 0;
        window_ = display_->window_of(dosbox_.pid(), deadline_);
    }
    return window_;
}

bool Session::type(std::string_view text) {
    unsigned long w = window();
    return w != 0 && display_->type(w, text, options_.key_delay_ms);
}

bool Session::keys(std::string_view names) {
    unsigned long w = window();
    return w != 0 && display_->keys(w, names, options_.key_delay_ms);
}

// The commands go after those already in the options, and this must run before start(). The "@"
// keeps DOS from echoing the command lines, which would put ink on the screen besides the chart.
// GLYPHS.OK is written only after TYPE has returned.
void Session::show_glyph_chart() {
    put("GLYPHS.TXT", glyph_chart());
    for (const char* line : {"@CLS", "@TYPE GLYPHS.TXT", "@ECHO shown> GLYPHS.OK"})
        options_.commands.push_back(line);
}

bool Session::learn_glyphs(Glyphs& glyphs) {
    if (!wait_for_file("GLYPHS.OK", std::chrono::milliseconds(30000))) return false;
    // The window shows a frame some milliseconds after DOS wrote it, later
    // on a busy host: take the picture once it shows the whole chart and
    // two in a row agree.
    std::optional<Picture> last;
    bool steady = wait_for(
        [&] {
            auto p = picture();
            if (!p) return false;
            // Two equal pictures are not enough, as both could show the screen before the chart
            // was drawn.
            bool same = last && last->rgb == p->rgb && Glyphs::shows_chart(*p);
            last = std::move(p);
            return same;
        },
        std::chrono::milliseconds(10000));
    if (!steady) return false;
    // Kept beside the other pictures for a look when a read goes wrong.
    std::error_code ec;
    // screen.ppm still holds the picture in `last`, and the next picture() overwrites it. A failed
    // copy is ignored, since learning does not need it.
    fs::copy_file(folder_ / "screen.ppm", folder_ / "glyphs.ppm", fs::copy_options::overwrite_existing, ec);
    glyphs.learn_chart(*last);
    return glyphs.size() > 0;
}

std::optional<Picture> Session::picture() {
    unsigned long w = window();
    fs::path file = folder_ / "screen.ppm";
    if (w == 0 || !display_->capture(w, file)) return std::nullopt;
    return read_ppm(file);
}

// Binding to port 0 makes the kernel choose a free port, and getsockname reads back which. The
// socket is closed before returning so that DOSBox can bind the port itself. The number is in
// network byte order: without ntohs, 5000 (1388h) would read as 34835 (8813h) on a little-endian
// host.
int free_tcp_port() {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) throw std::runtime_error("socket failed");
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = 0;
    socklen_t len = sizeof a;
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
        close(fd);
        throw std::runtime_error("no free port on 127.0.0.1");
    }
    close(fd);
    return ntohs(a.sin_port);
}

fs::path dos_build_dir() { return GV_DOS_DIR; }

}  // namespace dosbox
