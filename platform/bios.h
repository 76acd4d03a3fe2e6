// The PC BIOS: services bound at addresses in F000h, the data area at 0040h,
// and the power-on state of the interrupt vector table.
#pragma once
#include <cstdint>
#include <functional>

#include "platform/types.h"

namespace pc {

class Machine;
struct BdaView;

class Bios {
public:
    static constexpr uint16_t SEG = 0xF000;
    explicit Bios(Machine& m);
    void power_on();  // IVT, data area, video mode 3 or 7

    // Disk service fault injection: the next `count` int 13h calls fail with
    // status `ah` (0 = succeed) and each takes `duration` of virtual time.
    struct DiskPlan {
        int count = 0;
        uint8_t status = 0;
        Nanos duration = 0;
    };
    void plan_disk(DiskPlan p) { disk_plan_ = p; }
    int disk_calls() const { return disk_calls_; }

    // The BIOS COM table (0040:0000-0007).
    void set_com_table(int index, uint16_t base);

    // Where the BIOS services live (for tests that want the original vectors).
    static FarPtr entry(uint8_t vector) { return FarPtr{uint16_t(0xE000 + vector * 16), SEG}; }
    static FarPtr dummy_iret() { return FarPtr{0xFF53, SEG}; }
    static FarPtr dummy_hw(int irq) { return FarPtr{uint16_t(0xFF00 + irq * 4), SEG}; }

    // The keyboard buffer, for int 16h and for tests.
    bool key_available() const;
    uint16_t key_peek() const;
    uint16_t key_pop();
    bool key_push(uint16_t value);  // false when full
    // What the old read functions (int 16h 00h/01h, and DOS, which reads
    // through them) make of a buffered keystroke: false when they discard it.
    static bool key_compatible(uint16_t raw, uint16_t& key);
    // What the enhanced ones (10h/11h) hand out.
    static uint16_t key_enhanced(uint16_t raw);
    // The next keystroke the old functions would read, dropping from the
    // head of the buffer the ones they discard; false when none is left.
    bool key_compatible_peek(uint16_t& key);

    // Video teletype, used by DOS console output as well.
    void teletype(uint8_t ch, uint8_t page = 0, uint8_t colour = 7);

private:
    void int08(Regs&);
    void int09(Regs&);
    void int10(Regs&);
    void int11(Regs&);
    void int12(Regs&);
    void int13(Regs&);
    void int14(Regs&);
    void int16(Regs&);
    void int1a(Regs&);
    void set_mode(uint8_t mode);
    void scroll(bool up, uint8_t lines, uint8_t attr, uint8_t r1, uint8_t c1, uint8_t r2, uint8_t c2);
    void translate_scan(uint8_t code);

    BdaView bda() const;

    Machine& m_;
    DiskPlan disk_plan_;
    int disk_calls_ = 0;
    bool e0_prefix_ = false;
};

}  // namespace pc
