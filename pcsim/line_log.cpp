/*
 * Collects line bytes from the monitor, sorts them by virtual time and writes out those that can
 * no longer be overtaken. The caller must pass flush a time that every PC has reached, or a late
 * byte would land after newer ones in the file.
 */
#include "pcsim/line_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace pcsim {

LineLog::LineLog(const std::string& path) : path_(path) {
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd_ < 0) throw std::runtime_error("cannot write line log " + path + ": " + std::strerror(errno));
}

LineLog::~LineLog() {
    if (fd_ >= 0) ::close(fd_);
}

void LineLog::flush(pc::Nanos safe) {
    const auto& fresh = monitor_.entries();
    if (!fresh.empty()) {
        held_.insert(held_.end(), fresh.begin(), fresh.end());
        monitor_.clear();
        // Within one PC the order recorded is the time order; stability keeps it.
        std::stable_sort(held_.begin(), held_.end(), [](auto& a, auto& b) { return a.at < b.at; });
    }
    size_t n = 0;
    while (n < held_.size() && held_[n].at < safe) ++n;
    // Entries at exactly `safe` stay held, because a PC whose clock stands there may still record
    // one.
    if (n == 0) return;
    std::string text;
    for (size_t i = 0; i < n; ++i) text += pc::LineMonitor::format(held_[i]) + '\n';
    held_.erase(held_.begin(), held_.begin() + long(n));
    // Tested after the erase, so that held_ doesn't keep growing once writing has failed.
    if (!error_.empty()) return;
    size_t off = 0;
    while (off < text.size()) {
        ssize_t w = ::write(fd_, text.data() + off, text.size() - off);
        // A write may take only part of the text; the loop goes on from there.
        if (w > 0) {
            off += size_t(w);
        } else if (w < 0 && errno == EINTR) {
            continue;
        } else {
            error_ = "cannot write line log " + path_ + ": " + (w < 0 ? std::strerror(errno) : "nothing written");
            return;
        }
    }
}

}  // namespace pcsim
