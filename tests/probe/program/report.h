// The probe's report: plain text lines "name: value" gathered in a fixed
// buffer, the way a small DOS program keeps its output before it writes it.
#pragma once
#include <cstdint>

namespace probe {

class Report {
public:
    static constexpr uint16_t CAPACITY = 12000;

    // Starts a line with its name; the value parts follow.
    Report& line(const char* name);
    Report& text(const char* s);
    Report& hex(uint32_t v, int digits);
    Report& dec(int32_t v);
    Report& ch(char c);
    Report& end();  // CR LF, as DOS text files have

    const char* data() const { return buf_; }
    uint16_t size() const { return used_; }
    bool overflowed() const { return overflow_; }
    void clear() { used_ = 0; }

private:
    char buf_[CAPACITY];
    uint16_t used_ = 0;
    bool overflow_ = false;
};

}  // namespace probe
