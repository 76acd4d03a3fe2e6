// The line log: one line of text for every byte on a serial line,
//   <microseconds> <pc name> COM<n> <tx|rx> <two hex digits>
// written by the line monitor of a simulation and by the relay between two
// real lines, and read back by the link checker.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace pc {

// One entry, without its newline.
inline std::string line_log_entry(int64_t us, std::string_view pc, int com, bool tx, uint8_t byte) {
    char fields[32];
    std::snprintf(fields, sizeof fields, " COM%d %s %02X", com, tx ? "tx" : "rx", byte);
    std::string line = std::to_string(us);
    line += ' ';
    line += pc;
    line += fields;
    return line;
}

}  // namespace pc
