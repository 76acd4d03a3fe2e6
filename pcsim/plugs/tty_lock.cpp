#include "pcsim/plugs/tty_lock.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace pcsim {

namespace {

// The PID in a lock file, in either of the forms in use (ten characters of
// text, or a binary int of old systems); 0 when it holds none.
long read_owner(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    char buf[32] = {};
    ssize_t n = ::read(fd, buf, sizeof buf - 1);
    ::close(fd);
    if (n <= 0) return 0;
    if (n == 4 && (buf[0] < ' ' || buf[1] < ' ')) {
        int pid = 0;
        __builtin_memcpy(&pid, buf, 4);
        return pid;
    }
    return std::strtol(buf, nullptr, 10);
}

bool alive(long pid) { return pid > 0 && (::kill(pid_t(pid), 0) == 0 || errno == EPERM); }

bool same_file(const struct stat& a, const struct stat& b) {
    if (S_ISCHR(a.st_mode) && S_ISCHR(b.st_mode)) return a.st_rdev == b.st_rdev;
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool older(const timespec& a, const timespec& b) {
    return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

// A lock whose owner still runs, but which was made for an earlier device
// under the same name: a pty's number goes to the next pty made as soon as
// the last holder of the old one closes it, and a USB adapter plugged in
// again is a new device node. Both must hold: the lock is older than the
// device node (so it cannot be a holder between taking the lock and opening
// the device), and the owner has no descriptor on the device (so a node
// whose times changed under a holder, a chmod say, keeps its holder). When
// the owner's descriptors cannot be looked at, the lock stands.
bool made_for_an_earlier_device(const std::string& lock, const std::string& device, long pid) {
    struct stat dev{}, held{};
    if (::stat(device.c_str(), &dev) != 0 || ::stat(lock.c_str(), &held) != 0) return false;
    if (!older(held.st_mtim, dev.st_ctim)) return false;
    std::string fds = "/proc/" + std::to_string(pid) + "/fd";
    DIR* d = ::opendir(fds.c_str());
    if (!d) return false;
    bool open_there = false;
    while (dirent* e = ::readdir(d)) {
        if (e->d_name[0] == '.') continue;
        struct stat st{};
        if (::stat((fds + "/" + e->d_name).c_str(), &st) == 0 && same_file(st, dev)) {
            open_there = true;
            break;
        }
    }
    ::closedir(d);
    return !open_there;
}

}  // namespace

std::vector<std::string> default_lock_dirs() { return {"/run/lock", "/var/lock"}; }

std::string lock_file_name(const std::string& device) {
    std::string name = device;
    if (name.rfind("/dev/", 0) == 0) name = name.substr(5);
    else if (auto slash = name.rfind('/'); slash != std::string::npos) name = name.substr(slash + 1);
    for (auto& c : name)
        if (c == '/') c = '_';
    return "LCK.." + name;
}

TtyLock::Result TtyLock::acquire(const std::string& device, const std::vector<std::string>& dirs) {
    std::string dir;
    for (auto& d : dirs) {
        struct stat st{};
        if (::stat(d.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
            dir = d;
            break;
        }
    }
    if (dir.empty()) return Result::no_lock_dir;
    std::string path = dir + "/" + lock_file_name(device);
    if (path == path_) return Result::locked;
    // Written whole under a name of our own, then linked into place: another
    // program never reads a lock half written, and of two at once one wins.
    std::string temp = dir + "/LTMP." + std::to_string(::getpid());
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return Result::no_lock_dir;
    char text[16];
    int len = std::snprintf(text, sizeof text, "%10ld\n", long(::getpid()));
    bool written = ::write(fd, text, size_t(len)) == len;
    ::close(fd);
    if (!written) {
        ::unlink(temp.c_str());
        return Result::no_lock_dir;
    }
    Result result = Result::in_use;
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (::link(temp.c_str(), path.c_str()) == 0) {
            result = Result::locked;
            break;
        }
        if (errno != EEXIST) {
            result = Result::no_lock_dir;
            break;
        }
        long pid = read_owner(path);
        if (alive(pid) && !made_for_an_earlier_device(path, device, pid)) {
            owner_ = pid;
            found_ = path;
            break;
        }
        // Its owner has gone without taking it away, or took it for
        // another device that had this name.
        ::unlink(path.c_str());
    }
    ::unlink(temp.c_str());
    if (result == Result::locked) {
        release();
        path_ = path;
    }
    return result;
}

void TtyLock::release() {
    if (path_.empty()) return;
    // Only our own: a lock someone else took over after ours was removed
    // from under us stays theirs.
    if (read_owner(path_) == long(::getpid())) ::unlink(path_.c_str());
    path_.clear();
}

}  // namespace pcsim
