#include "pcsim/line_log.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace pcsim {

LineLog::LineLog(const std::string& path) : out_(path, std::ios::out | std::ios::trunc) {
    if (!out_) throw std::runtime_error("cannot write line log " + path + ": " + std::strerror(errno));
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
    if (n == 0) return;
    for (size_t i = 0; i < n; ++i) out_ << pc::LineMonitor::format(held_[i]) << '\n';
    out_.flush();
    held_.erase(held_.begin(), held_.begin() + long(n));
}

}  // namespace pcsim
