#include "fuzz/scratch_drive.h"

#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <map>

namespace gvfuzz {

namespace fs = std::filesystem;

namespace {

// The scratch place: base/C is the drive, base/outside must stay as it is.
// The drive is made afresh for every input, so a folder in memory is much
// quicker than one on disk.
const fs::path& base_dir() {
    static const fs::path base = [] {
        const fs::path shm = "/dev/shm";
        const fs::path tmp = ::access(shm.c_str(), W_OK) == 0 ? shm : fs::temp_directory_path();
        // libFuzzer leaves without running exit handlers; what runs that
        // ended so left behind goes now.
        std::error_code ec;
        for (auto& e : fs::directory_iterator(tmp, ec)) {
            const std::string name = e.path().filename().string();
            if (name.rfind("gvfuzz_dos_", 0) != 0) continue;
            const long pid = std::atol(name.c_str() + 11);
            if (pid > 0 && ::kill(pid_t(pid), 0) != 0 && errno == ESRCH) fs::remove_all(e.path(), ec);
        }
        fs::path p = tmp / ("gvfuzz_dos_" + std::to_string(::getpid()));
        fs::remove_all(p);
        fs::create_directories(p / "outside");
        std::ofstream(p / "outside" / "SECRET.TXT") << CANARY;
        return p;
    }();
    // Registered once the path exists, so it runs before the path is destroyed.
    static const bool cleanup = std::atexit([] { std::error_code ec; fs::remove_all(base, ec); }) == 0;
    (void)cleanup;
    return base;
}

void drive_fresh(const fs::path& base) {
    const fs::path c = base / "C";
    fs::remove_all(c);
    fs::create_directories(c / "SUB");
    std::ofstream(c / "READ.ME") << "inside";
    std::ofstream(c / "SUB" / "FILE.TXT") << "inside too";
    fs::create_directory_symlink("../outside", c / "LINK");
    fs::create_directory_symlink(base / "outside", c / "ABS");
    fs::create_directory_symlink("../../outside", c / "SUB" / "UP");
    fs::create_symlink("../outside/SECRET.TXT", c / "LFILE.TXT");
    fs::create_symlink("../outside/NEW.TXT", c / "NEW.TXT");  // dangling: creating through it would land outside
    ::mkfifo((c / "PIPE").c_str(), 0644);
}

// Everything under `base` but the drive folder: names, kinds, sizes, modes,
// times of change and contents.
std::map<std::string, std::string> outside_state(const fs::path& base) {
    std::map<std::string, std::string> out;
    for (auto it = fs::recursive_directory_iterator(base); it != fs::recursive_directory_iterator(); ++it) {
        const fs::path rel = fs::relative(it->path(), base);
        if (*rel.begin() == "C") {
            if (it->is_directory() && !it->is_symlink()) it.disable_recursion_pending();
            continue;
        }
        struct stat st{};
        ::lstat(it->path().c_str(), &st);
        std::string v = std::to_string(st.st_mode) + " " + std::to_string(st.st_size) + " " +
                        std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec) + " " +
                        std::to_string(st.st_ctim.tv_sec) + "." + std::to_string(st.st_ctim.tv_nsec);
        if (S_ISREG(st.st_mode)) {
            std::ifstream f(it->path(), std::ios::binary);
            v += " " + std::string(std::istreambuf_iterator<char>(f), {});
        }
        out[rel.string()] = v;
    }
    return out;
}

// Everything but a read: a name made or removed, contents written, a file
// opened for writing closed, modes or times set.
constexpr uint32_t CHANGES = IN_CREATE | IN_DELETE | IN_MODIFY | IN_ATTRIB | IN_MOVED_FROM | IN_MOVED_TO |
                             IN_CLOSE_WRITE | IN_DELETE_SELF | IN_MOVE_SELF;

}  // namespace

ScratchDrive::ScratchDrive() : base_(base_dir()) {
    fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd_ >= 0) {
        base_wd_ = ::inotify_add_watch(fd_, base_.c_str(), CHANGES);
        outside_wd_ = ::inotify_add_watch(fd_, (base_ / "outside").c_str(), CHANGES);
        if (base_wd_ < 0 || outside_wd_ < 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    if (fd_ < 0) outside_before_ = outside_state(base_);
}

ScratchDrive::~ScratchDrive() {
    if (fd_ >= 0) ::close(fd_);
}

void ScratchDrive::ready() {
    if (fd_ < 0) {
        drive_fresh(base_);
        return;
    }
    if (!drive_changed_) return;
    for (int wd : drive_wds_) ::inotify_rm_watch(fd_, wd);
    drive_fresh(base_);
    drive_wds_.clear();
    for (const fs::path& d : {base_ / "C", base_ / "C" / "SUB"}) drive_wds_.push_back(::inotify_add_watch(fd_, d.c_str(), CHANGES));
    // The drive's own making is no change of an input's.
    drain();
    outside_changed_ = false;
    drive_changed_ = false;
}

bool ScratchDrive::outside_changed() {
    if (fd_ < 0) return outside_state(base_) != outside_before_;
    drain();
    return outside_changed_;
}

void ScratchDrive::drain() {
    alignas(inotify_event) char buf[16384];
    for (;;) {
        const ssize_t n = ::read(fd_, buf, sizeof buf);
        if (n <= 0) return;
        for (ssize_t at = 0; at < n;) {
            const auto* e = reinterpret_cast<const inotify_event*>(buf + at);
            at += ssize_t(sizeof(inotify_event) + e->len);
            if (e->mask & IN_Q_OVERFLOW) {
                // Events were lost: count everything as changed.
                drive_changed_ = outside_changed_ = true;
            } else if (e->mask & IN_IGNORED) {
                // A watch ended (its folder went with a drive made anew).
            } else if (e->wd == base_wd_) {
                const bool the_drive = e->len > 0 && std::string_view(e->name) == "C";
                (the_drive ? drive_changed_ : outside_changed_) = true;
            } else if (e->wd == outside_wd_) {
                outside_changed_ = true;
            } else {
                drive_changed_ = true;
            }
        }
    }
}

ScratchDrive& scratch_drive() {
    static ScratchDrive d;
    return d;
}

}  // namespace gvfuzz
