#include "tools/link_log.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace linktools {

std::vector<LogByte> read_line_log(std::istream& in) {
    std::vector<LogByte> out;
    std::string line;
    int line_no = 0;
    while (std::getline(in, line)) {
        ++line_no;
        // A last line with no newline yet is still being written: not read.
        if (in.eof()) break;
        // Blank lines are passed over but still counted, so the number in an error matches the
        // file.
        if (line.empty()) continue;
        std::istringstream fields(line);
        LogByte b;
        std::string com, dir, hex, extra;
        fields >> b.us >> b.pc >> com >> dir >> hex;
        bool ok = !fields.fail() && !(fields >> extra) && com.size() == 4 && com.compare(0, 3, "COM") == 0 &&
                  com[3] >= '1' && com[3] <= '4' && (dir == "tx" || dir == "rx") && hex.size() == 2;
        unsigned value = 0;
        if (ok) {
            char* end = nullptr;
            value = unsigned(std::strtoul(hex.c_str(), &end, 16));
            // Both characters must be consumed: "4Z" stops after one and is refused.
            ok = end == hex.c_str() + 2;
        }
        if (!ok) throw LogError("line " + std::to_string(line_no) + ": not a line-log entry: " + line);
        b.com = com[3] - '0';
        b.tx = dir == "tx";
        b.byte = uint8_t(value);
        out.push_back(std::move(b));
    }
    return out;
}

std::vector<LogByte> read_line_log_file(const std::string& path) {
    std::ifstream in(path);
    if (!in) throw LogError("cannot read " + path);
    return read_line_log(in);
}

}  // namespace linktools
