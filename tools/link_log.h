// Reading a line log (platform/line_log.h): one byte a line,
//   <microseconds> <pc name> COM<n> <tx|rx> <two hex digits>
// as pcsim's --line-log and linerelay's --log write it.
#pragma once
#include <cstdint>
#include <istream>
#include <stdexcept>
#include <string>
#include <vector>

namespace linktools {

struct LogByte {
    int64_t us = 0;
    std::string pc;
    int com = 1;
    bool tx = false;
    uint8_t byte = 0;
};

struct LogError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Throws LogError naming the first malformed line. A last line without its
// newline is left out: a log that is still being written reads as far as it goes.
std::vector<LogByte> read_line_log(std::istream& in);
std::vector<LogByte> read_line_log_file(const std::string& path);

}  // namespace linktools
