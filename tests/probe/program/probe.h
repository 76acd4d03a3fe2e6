// PROBE: asks the machine it runs on the questions that tell one PC from
// another - the BIOS data area, the video, keyboard, timer and serial
// services, the 8250 after a BIOS set-up, DOS's answers, its memory blocks
// and the probe's own PSP - and writes the answers to PROBE.TXT as plain
// text, one "name: value" per line, so two machines' reports compare line
// by line.
//
//   PROBE             the whole report (PROBE.TXT made anew); waits for the
//                     key list of keys.h to be typed, three times
//   PROBE ARGS tail   only argc/argv of this command line, appended
#pragma once
#include "common/module_context.h"
#include "tests/probe/program/report.h"

namespace probe {

class Probe : public gv::ModuleContext {
public:
    int main(int argc, char** argv) override;
    pc::ImageLayout image() const override;

private:
    void probe_bios_data();
    void probe_equipment();
    void probe_video();
    void probe_keys();
    void probe_timer();
    void probe_serial();
    void probe_dos();
    void probe_memory_blocks();
    void probe_psp();
    void probe_argv(int argc, char** argv);

    // int 10h helpers.
    pc::Regs video(uint8_t ah, uint8_t al = 0);
    void teletype(const char* s);
    void cursor_to(uint8_t row, uint8_t col);
    void report_cursor(const char* name);
    void screen_checksums(const char* name, uint16_t seg, int rows, int cols);

    // int 16h: one key read by `fn` (00h, 10h), and the polls.
    uint16_t key_read(uint8_t fn);
    bool key_peek(uint8_t fn, uint16_t& key);
    void shift_states(const char* name);

    // The screen and the file, through the BIOS and DOS.
    void say(const char* s);
    bool file_open(const char* name, bool append, uint16_t& handle);
    void file_write(uint16_t handle, const char* p, uint16_t n);
    void file_close(uint16_t handle);
    void put_name(const char* name);

    Report out_;
};

}  // namespace probe
