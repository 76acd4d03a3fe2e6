// COSTLOAD: the loads the DOS cost benchmark puts on a PC while GVH or GVR
// runs on it, each timed by the BIOS tick count.
//
//   COSTLOAD SPIN ticks file   counts turns of a busy loop for `ticks` ticks
//                              from a tick's edge on; writes "loops=N ticks=T"
//   COSTLOAD PRINT lines       prints `lines` numbered lines through DOS, or
//                              fewer when a file STOP.TXT appears; PSTART.TXT
//                              and PEND.TXT are created at a tick's edge
//                              before the first line and after the last one,
//                              each holding the tick count
//   COSTLOAD PAINT ticks       rewrites every character of the screen, a
//                              new pattern each pass, for `ticks` ticks
//
// Each ends with a line "<WHAT> DONE" on the screen (SPIN adds its file).
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "dosrt/delay.h"
#include "dosrt/machine_io.h"
#include "dosrt/runtime.h"
#include "dosrt/tools/dos_file.h"

namespace {

class CostLoad : public pc::Program {
public:
    int main(int argc, char** argv) override {
        if (argc < 3) return 2;
        long n = strtol(argv[2], nullptr, 10);
        if (strcmp(argv[1], "SPIN") == 0 && argc > 3) return spin(uint32_t(n), argv[3]);
        if (strcmp(argv[1], "PRINT") == 0) return print(uint32_t(n));
        if (strcmp(argv[1], "PAINT") == 0) return paint(uint32_t(n));
        return 2;
    }
    pc::ImageLayout image() const override { return {}; }

private:
    static uint32_t tick_edge() {
        uint32_t t = dosrt::bios_ticks();
        uint32_t now;
        while ((now = dosrt::bios_ticks()) == t) {
        }
        return now;
    }
    void say(const char* text) {
        pc::Regs r;
        r.ah = 0x40;
        r.bx = 1;
        r.cx = uint16_t(strlen(text));
        r.ds = dosrt::code_segment_register();
        r.dx = dosrt::offset_of(text);
        int86(0x21, r);
    }
    bool exists(const char* name) {
        pc::Regs r;
        r.ax = 0x3D00;  // open for reading
        r.ds = dosrt::code_segment_register();
        r.dx = dosrt::offset_of(name);
        int86(0x21, r);
        if (r.cf()) return false;
        r.bx = r.ax;
        r.ax = 0x3E00;
        int86(0x21, r);
        return true;
    }
    bool note(const char* name) {
        dosrt::DosFile f;
        bool ok = f.create(name) && f.write(text_, uint16_t(strlen(text_)));
        return f.close() && ok;
    }

    int spin(uint32_t count, const char* file) {
        uint32_t start = tick_edge();
        uint32_t loops = 0;
        while (dosrt::bios_ticks() - start < count) ++loops;
        snprintf(text_, sizeof text_, "loops=%lu ticks=%lu\r\n", (unsigned long)loops, (unsigned long)count);
        bool ok = note(file);
        say("SPIN DONE ");
        say(file);
        say("\r\n");
        return ok ? 0 : 1;
    }

    int print(uint32_t lines) {
        snprintf(text_, sizeof text_, "ticks=%lu\r\n", (unsigned long)tick_edge());
        bool ok = note("PSTART.TXT");
        for (uint32_t i = 0; i < lines; ++i) {
            if (i % 16 == 15 && exists("STOP.TXT")) break;
            snprintf(line_, sizeof line_, "line %05lu of a host program that keeps on printing\r\n",
                     (unsigned long)i);
            say(line_);
        }
        snprintf(text_, sizeof text_, "ticks=%lu\r\n", (unsigned long)tick_edge());
        ok = note("PEND.TXT") && ok;
        say("PRINT DONE\r\n");
        return ok ? 0 : 1;
    }

    // Neighbouring cells never agree, so no repeat run shortens an update,
    // and the pattern repeats every PERIOD cells: a pass is one block copy
    // from a start a cell further on than the last one's, which changes
    // every character of the screen.
    static constexpr uint16_t PERIOD = 26;
    int paint(uint32_t count) {
        for (uint16_t cell = 0; cell < 2000 + PERIOD; ++cell) {
            pattern_[2 * cell] = uint8_t('A' + cell * 7u % PERIOD);
            pattern_[2 * cell + 1] = 0x07;
        }
        uint32_t start = dosrt::bios_ticks();
        uint16_t pass = 0;
        while (dosrt::bios_ticks() - start < count) {
            dosrt::far_copy_out(pattern_ + 2 * pass, 0xB800, 0, 4000);
            pass = uint16_t(pass + 1 == PERIOD ? 0 : pass + 1);
        }
        say("\r\nPAINT DONE\r\n");
        return 0;
    }

    char text_[64] = {};
    char line_[80] = {};
    uint8_t pattern_[2 * (2000 + PERIOD)] = {};
};

CostLoad the_program;

}  // namespace

pc::Program& dosrt::program() { return the_program; }
