// A DOS program as the platform runs it. A program is written as it would be
// for a DOS C compiler: it reaches the machine only through the primitives
// below (ports, real-mode memory, software interrupts, vectors, cli/sti,
// delay). Its own bulk state may be ordinary members.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/types.h"

namespace pc {

class Machine;

// The fixed layout of a program's image. The code segment starts right after
// the PSP; the data segment follows the code, so data minus code segment is a
// constant of the program. `data_init` is written at DS:0 when it loads.
struct ImageLayout {
    uint16_t code_paragraphs = 0x100;
    uint16_t data_paragraphs = 0x100;
    std::vector<uint8_t> data_init;
};

// Where DOS put the running program.
struct ProcessInfo {
    uint16_t psp = 0;
    uint16_t code_seg = 0;
    uint16_t data_seg = 0;
};

class Program {
public:
    virtual ~Program() = default;
    // The C main(); its return value is the exit code.
    virtual int main(int argc, char** argv) = 0;
    virtual ImageLayout image() const = 0;

    // Called by DOS exec before main().
    void attach(Machine& m, ProcessInfo p) { m_ = &m; proc_ = p; }

protected:
    // ---- the PC primitives -------------------------------------------
    uint8_t in(uint16_t port);
    void out(uint16_t port, uint8_t value);
    uint8_t peekb(uint16_t seg, uint16_t off);
    uint16_t peek(uint16_t seg, uint16_t off);
    void pokeb(uint16_t seg, uint16_t off, uint8_t v);
    void poke(uint16_t seg, uint16_t off, uint16_t v);
    // `words` words from seg:off on into `dst`, low byte first: a far block
    // copy (rep movsw), costing what as many peek() calls would.
    void peek_words(uint16_t seg, uint16_t off, uint8_t* dst, uint16_t words);
    void int86(uint8_t intno, Regs& r);
    FarPtr getvect(uint8_t intno);              // DOS 35h
    void setvect(uint8_t intno, FarPtr p);      // DOS 25h
    void chain_intr(FarPtr target, Regs& r);    // call a saved handler as an interrupt
    void disable();
    void enable();
    void delay(unsigned ms);
    // Binds `h` as an entry point at `offset` in the program's code segment
    // and returns its far address, ready for setvect().
    FarPtr bind_isr(uint16_t offset, Handler h, const char* name);
    // The stack registers, as a DOS compiler's _SS and _SP give them; a
    // resident program's pop-up switches to a stack of its own.
    uint16_t get_ss();
    uint16_t get_sp();
    void set_stack(uint16_t ss, uint16_t sp);

    uint16_t code_segment() const { return proc_.code_seg; }
    uint16_t data_segment() const { return proc_.data_seg; }
    uint16_t psp_segment() const { return proc_.psp; }
    // For platform run-time libraries (the console layer) built on the
    // primitives; program logic itself does not use it.
    Machine& machine() { return *m_; }

private:
    Machine* m_ = nullptr;
    ProcessInfo proc_;
};

}  // namespace pc
