// A DOS program. A program is written as it would be for a DOS C compiler:
// it reaches the machine only through the primitives below (ports, real-mode
// memory, software interrupts, vectors, cli/sti, delay, its own stacks). Its
// own bulk state may be ordinary members.
//
// This header is the same for every target; the primitives are implemented
// once by the simulated PC (platform/program.cpp) and once for real DOS.
#pragma once
#include <stdint.h>

#include "kit/regs.h"

namespace pc {

class Machine;
class Conio;

// The initialised block at the start of a program's data segment.
struct ImageInit {
    static constexpr uint16_t CAPACITY = 16;
    uint8_t bytes[CAPACITY] = {};
    uint16_t used = 0;

    const uint8_t* data() const { return bytes; }
    uint16_t size() const { return used; }
    bool empty() const { return used == 0; }
    // Appends a byte; a block already full keeps what it has and says so.
    bool push_back(uint8_t b) {
        if (used >= CAPACITY) return false;
        bytes[used++] = b;
        return true;
    }
};

// The fixed layout of a program's image. The code segment starts right after
// the PSP; the data segment follows the code, so data minus code segment is a
// constant of the program. `data_init` is written at DS:0 when it loads.
struct ImageLayout {
    uint16_t code_paragraphs = 0x100;
    uint16_t data_paragraphs = 0x100;
    ImageInit data_init;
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

    // Called by the simulated DOS's exec before main().
    void attach(Machine& m, ProcessInfo p) { m_ = &m; proc_ = p; }
    // Called by a real-DOS start-up before main(): the segments DOS gave it.
    void place(ProcessInfo p) { proc_ = p; }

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
    // pokeb() of src[0], src[step], ... at seg:off, off + 2, ...: one byte of
    // each of `cells` text cells (a step of 0 paints *src throughout),
    // costing what as many pokeb() calls would.
    void pokeb_cells(uint16_t seg, uint16_t off, const uint8_t* src, uint16_t step, uint16_t cells);
    // What a compiled program does with the 386's string instructions.
    // The index of the first of `words` words at seg:off that differs from
    // `with` (repe cmpsw), `words` when none does; each word compared costs
    // what a peek() would.
    uint16_t peek_compare_words(uint16_t seg, uint16_t off, const uint8_t* with, uint16_t words);
    // The same for two blocks of the program's own memory.
    uint16_t words_compare(const uint8_t* a, const uint8_t* b, uint16_t words);
    void int86(uint8_t intno, Regs& r);
    FarPtr getvect(uint8_t intno);              // DOS 35h
    void setvect(uint8_t intno, FarPtr p);      // DOS 25h
    uint8_t break_check_get();                  // DOS 33h/00h: Ctrl-Break checking, 0 off or 1 on
    void break_check_set(uint8_t on);           // DOS 33h/01h
    // DOS 49h for each memory block `owner` (a PSP) holds, walking the
    // chain from the first block DOS 52h names: how a resident program
    // gives back all its memory.
    void memory_free_owned(uint16_t owner);
    void chain_intr(FarPtr target, Regs& r);    // call a saved handler as an interrupt
    void disable();
    void enable();
    void delay(unsigned ms);
    // Binds `h` as an entry point at `offset` in the program's code segment
    // and returns its far address, ready for setvect().
    FarPtr bind_isr(uint16_t offset, Handler h, const char* name);
    // The same for a handler that neither reads nor changes the registers
    // of the code it interrupts: the DOS run-time then enters it without
    // unpacking them into a block and writing them back, which is most of
    // an entry's cost on a slow PC.
    FarPtr bind_isr_plain(uint16_t offset, Task task, const char* name);
    // Runs `task` on the stack whose top is ss:sp and comes back on the
    // caller's stack: a resident program's pop-up works on a stack of its
    // own. Each switch happens with interrupts off; the task runs, and the
    // caller goes on, with interrupts on.
    void run_on_stack(uint16_t ss, uint16_t sp, Task task);

    uint16_t code_segment() const { return proc_.code_seg; }
    uint16_t data_segment() const { return proc_.data_seg; }
    uint16_t psp_segment() const { return proc_.psp; }
    // The simulated PC a program runs on, for test programs that drive the
    // simulation; program code never uses it (it has no meaning on DOS).
    Machine& machine() { return *m_; }

private:
    // The console run-time library is linked into the program and works
    // through the program's own primitives.
    friend class Conio;

    Machine* m_ = nullptr;
    ProcessInfo proc_;
};

}  // namespace pc
