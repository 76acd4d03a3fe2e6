// The DOS services pcsim's own programs use, as a DOS C runtime would wrap
// them: everything goes through int 21h (and int 10h for the screen) with
// buffers in the program's data segment.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "kit/program.h"

namespace pcsim {

class DosProgram : public pc::Program {
protected:
    // Offsets in the data segment of the scratch buffers.
    static constexpr uint16_t OUT_BUF = 0x0000;   // 256 bytes: text on its way out
    static constexpr uint16_t NAME_BUF = 0x0100;  // 128 bytes: an ASCIZ path
    static constexpr uint16_t IO_BUF = 0x0200;    // 512 bytes: file reads
    static constexpr uint16_t DATA_END = 0x0400;

    // Text to standard output (handle 1).
    void print(std::string_view s);
    void put_guest_string(uint16_t off, std::string_view s);  // with a NUL
    std::string get_guest_string(uint16_t seg, uint16_t off, size_t max);
    // int 21h with AH = `ah`; returns the register block after the call.
    pc::Regs dos(uint8_t ah, pc::Regs r = {});
    // Handle I/O; -1 on failure (and `error` holds the DOS error code).
    int open_file(std::string_view name, uint8_t mode);
    int read_file(int handle, uint16_t off, uint16_t count);
    void close_file(int handle);
    uint16_t error = 0;
};

}  // namespace pcsim
