// An entry of DOS's system file table: what a handle in a PSP's job file
// table leads to.
#pragma once
#include <cstdint>
#include <string>

#include "platform/dos/host_folder.h"

namespace pc::dos {

struct OpenFile {
    enum Kind { none, con, aux, prn, file } kind = none;
    Fd fd;
    uint32_t pos = 0;
    uint8_t access = 2;  // 0 read, 1 write, 2 both
    int refs = 0;        // job file table entries pointing here
    std::string name;    // the guest name it was opened by
};

// FILES=40: the devices take the first three entries.
constexpr int SFT_SIZE = 40;
constexpr int SFT_AUX = 0, SFT_CON = 1, SFT_PRN = 2;

}  // namespace pc::dos
