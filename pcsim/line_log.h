// The --line-log file: every byte on every COM line, one per line,
//   <virtual microseconds> <pc name> COM<n> <tx|rx> <two hex digits>
// in time order across all PCs. The PCs of one run advance in rounds, so
// bytes are recorded a little out of order; they are held until every PC
// has passed their time and then written sorted.
#pragma once
#include <string>
#include <vector>

#include "platform/line_monitor.h"

namespace pc { class Machine; }

namespace pcsim {

class LineLog {
public:
    // Opens the file; throws std::runtime_error with a one-line message.
    explicit LineLog(const std::string& path);
    ~LineLog();
    LineLog(const LineLog&) = delete;
    LineLog& operator=(const LineLog&) = delete;
    void watch(pc::Machine& m) { monitor_.watch(m); }
    // Writes everything recorded before `safe` (the least clock of all PCs).
    void flush(pc::Nanos safe);
    void flush_all() { flush(pc::NEVER); }
    // Why the file could not be written (empty while it can). Once it has
    // failed nothing more is written: a log with a hole is no log.
    const std::string& error() const { return error_; }

private:
    pc::LineMonitor monitor_;
    std::vector<pc::LineMonitor::Entry> held_;
    std::string path_;
    int fd_ = -1;
    std::string error_;
};

}  // namespace pcsim
