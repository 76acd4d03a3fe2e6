// A test helper program that leaves its findings in a text file on the
// current drive, written through DOS file handles. The name and the text go
// to DOS through the program's data block, which must hold BLOCK_BYTES.
#pragma once
#include <stdint.h>

#include "kit/program.h"

namespace probe {

class TextFileProgram : public pc::Program {
public:
    static constexpr uint16_t BLOCK_BYTES = 0x400;
    pc::ImageLayout image() const override;

protected:
    // Creates (or empties) `name` and writes `text` to it. False when DOS
    // refused, or when the text does not fit the data block.
    bool write_text_file(const char* name, const char* text);
};

// Appending to a fixed text buffer; what does not fit is dropped.
struct TextBuffer {
    char* buf;
    uint16_t cap;
    uint16_t len = 0;
    void add(const char* s);
    void add_number(unsigned v);
    void add_hex(unsigned v, int digits);
};

}  // namespace probe
