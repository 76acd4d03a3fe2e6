// MEMDUMP file: writes what a resident program leaves behind, so that a test
// can compare DOS's memory before a load and after an unload:
//   1024 bytes   the interrupt vector table
//   then, per memory control block of the chain from the first one:
//     2 bytes segment, 1 byte type ("M" or "Z"), 2 bytes owner, 2 bytes size
//   ending with the last block (type other than "M"), at most 256 blocks.
// MEMDUMP's own blocks are in the chain too, the same in every run. Exit code
// 0 when the file was written, 1 when not.
#include "dosrt/runtime.h"
#include "dosrt/tools/dos_file.h"

namespace {

constexpr uint16_t MAX_BLOCKS = 256;

class MemoryDump : public pc::Program {
public:
    int main(int argc, char** argv) override {
        for (uint16_t i = 0; i < 1024; ++i) dump_[i] = peekb(0, i);
        uint16_t n = 1024;

        pc::Regs r;
        r.ah = 0x52;
        int86(0x21, r);
        uint16_t block = peek(r.es, uint16_t(r.bx - 2));
        for (uint16_t count = 0; count < MAX_BLOCKS; ++count) {
            uint8_t type = peekb(block, 0);
            uint16_t owner = peek(block, 1), size = peek(block, 3);
            const uint8_t entry[7] = {uint8_t(block), uint8_t(block >> 8), type, uint8_t(owner),
                                      uint8_t(owner >> 8), uint8_t(size), uint8_t(size >> 8)};
            for (uint8_t b : entry) dump_[n++] = b;
            if (type != 'M') break;
            block = uint16_t(block + size + 1);
        }

        dosrt::DosFile f;
        bool ok = argc > 1 && f.create(argv[1]) && f.write(dump_, n);
        ok = f.close() && ok;
        return ok ? 0 : 1;
    }
    pc::ImageLayout image() const override { return {}; }

private:
    uint8_t dump_[1024 + 7 * MAX_BLOCKS] = {};
};

MemoryDump the_program;

}  // namespace

pc::Program& dosrt::program() { return the_program; }
