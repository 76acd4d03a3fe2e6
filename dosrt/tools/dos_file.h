// Writing a whole file through DOS, for the run-time's own DOS tools. The
// name and the bytes are in the program's segment, as everything of a .COM
// program is.
#pragma once
#include <stdint.h>

namespace dosrt {

class DosFile {
public:
    // Creates (or truncates) `name`; false when DOS refuses.
    bool create(const char* name);
    // Appends `n` bytes; false unless all of them were written.
    bool write(const void* bytes, uint16_t n);
    bool close();

private:
    uint16_t handle_ = 0;
    bool open_ = false;
};

}  // namespace dosrt
