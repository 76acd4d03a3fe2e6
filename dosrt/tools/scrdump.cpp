// SCRDUMP [file]: writes the text screen to a file (SCREEN.DMP when no name
// is given), so that a test can compare what a PC shows byte for byte:
//   4000 bytes   page 0 of the screen, character and attribute per cell
//   1 byte       cursor row, from 0
//   1 byte       cursor column, from 0
//   1 byte       video mode
// The screen is read at B000h in mode 7 and at B800h otherwise. Exit code
// 0 when the file was written, 1 when not.
#include "dosrt/runtime.h"
#include "dosrt/tools/dos_file.h"

namespace {

constexpr uint16_t SCREEN_BYTES = 4000;

class ScreenDump : public pc::Program {
public:
    int main(int argc, char** argv) override {
        pc::Regs r;
        r.ah = 0x0F;
        int86(0x10, r);
        uint8_t mode = uint8_t(r.al & 0x7F);
        r = pc::Regs{};
        r.ah = 0x03;
        r.bh = 0;
        int86(0x10, r);
        uint8_t row = r.dh, col = r.dl;

        uint16_t seg = mode == 7 ? 0xB000 : 0xB800;
        for (uint16_t i = 0; i < SCREEN_BYTES; ++i) dump_[i] = peekb(seg, i);
        dump_[SCREEN_BYTES] = row;
        dump_[SCREEN_BYTES + 1] = col;
        dump_[SCREEN_BYTES + 2] = mode;

        dosrt::DosFile f;
        const char* name = argc > 1 ? argv[1] : "SCREEN.DMP";
        bool ok = f.create(name) && f.write(dump_, sizeof dump_);
        ok = f.close() && ok;
        return ok ? 0 : 1;
    }
    pc::ImageLayout image() const override { return {}; }

private:
    uint8_t dump_[SCREEN_BYTES + 3] = {};
};

ScreenDump the_program;

}  // namespace

pc::Program& dosrt::program() { return the_program; }
