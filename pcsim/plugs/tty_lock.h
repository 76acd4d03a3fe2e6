// The lock file serial programs agree on for a device: LCK..NAME in the
// system's lock folder, holding the owner's PID as ten characters and a
// newline. A lock whose PID no longer runs is stale and taken over, and so
// is one whose PID runs but that was left from an earlier device of the same
// name which that process no longer has open.
#pragma once
#include <string>
#include <vector>

namespace pcsim {

// Where lock files go, the first that exists being used.
std::vector<std::string> default_lock_dirs();
// "LCK..ttyUSB0" for /dev/ttyUSB0, "LCK..pts_3" for /dev/pts/3: the path
// below /dev (or the file name, for a device elsewhere), '/' as '_'.
std::string lock_file_name(const std::string& device);

class TtyLock {
public:
    TtyLock() = default;
    ~TtyLock() { release(); }
    TtyLock(const TtyLock&) = delete;
    TtyLock& operator=(const TtyLock&) = delete;

    enum class Result { locked, in_use, no_lock_dir };
    // Takes the lock of `device` (its resolved path) in the first of `dirs`
    // that exists. in_use: another live process holds it (owner() says who).
    // no_lock_dir: there is nowhere to put one (or no right to), and the
    // device goes unlocked. Taking the lock of another device lets go of the
    // one held.
    Result acquire(const std::string& device, const std::vector<std::string>& dirs);
    void release();
    bool held() const { return !path_.empty(); }
    const std::string& path() const { return path_; }
    long owner() const { return owner_; }
    // The lock file the last in_use answer found.
    const std::string& found() const { return found_; }

private:
    std::string path_;
    long owner_ = 0;
    std::string found_;
};

}  // namespace pcsim
