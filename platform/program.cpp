#include "kit/program.h"

#include "platform/machine.h"

namespace pc {

uint8_t Program::in(uint16_t port) { return m_->in(port); }
void Program::out(uint16_t port, uint8_t value) { m_->out(port, value); }
uint8_t Program::peekb(uint16_t seg, uint16_t off) { return m_->peekb(seg, off); }
uint16_t Program::peek(uint16_t seg, uint16_t off) { return m_->peekw(seg, off); }
void Program::pokeb(uint16_t seg, uint16_t off, uint8_t v) { m_->pokeb(seg, off, v); }
void Program::poke(uint16_t seg, uint16_t off, uint16_t v) { m_->pokew(seg, off, v); }
void Program::peek_words(uint16_t seg, uint16_t off, uint8_t* dst, uint16_t words) {
    m_->peek_words(seg, off, dst, words);
}
void Program::pokeb_cells(uint16_t seg, uint16_t off, const uint8_t* src, uint16_t step, uint16_t cells) {
    m_->pokeb_cells(seg, off, src, step, cells);
}
uint16_t Program::peek_compare_words(uint16_t seg, uint16_t off, const uint8_t* with, uint16_t words) {
    return uint16_t(m_->peek_compare_words(seg, off, with, words));
}
uint16_t Program::words_compare(const uint8_t* a, const uint8_t* b, uint16_t words) {
    return uint16_t(m_->words_compare(a, b, words));
}

void Program::int86(uint8_t intno, Regs& r) { m_->int86(intno, r); }

void Program::chain_intr(FarPtr target, Regs& r) { m_->call_as_interrupt(target, r); }
void Program::disable() { m_->cli(); }
void Program::enable() { m_->sti(); }

void Program::delay(unsigned ms) {
    m_->idle_until(m_->now() + Nanos(ms) * MS);
    // Time passing is not a poll that found nothing: a program pacing itself
    // with short delays must not be skipped ahead to the next event.
    m_->note_activity();
}

FarPtr Program::bind_isr(uint16_t offset, Handler h, const char* name) {
    FarPtr at{offset, proc_.code_seg};
    m_->bind(at, std::move(h), name);
    return at;
}

FarPtr Program::bind_isr_plain(uint16_t offset, Task task, const char* name) {
    return bind_isr(offset, [task](Regs&) { task(); }, name);
}

void Program::run_on_stack(uint16_t ss, uint16_t sp, Task task) {
    // The machine keeps SS:SP as bookkeeping. Each switch costs what a
    // compiled program pays for it: interrupts off, the old pair read, the
    // new pair loaded, interrupts on.
    m_->cli();
    m_->charge(m_->costs().cli_sti);
    m_->charge(m_->costs().cli_sti);
    const uint16_t old_ss = m_->ss, old_sp = m_->sp;
    m_->charge(m_->costs().cli_sti);
    m_->ss = ss;
    m_->sp = sp;
    m_->sti();

    task();

    m_->cli();
    m_->charge(m_->costs().cli_sti);
    m_->ss = old_ss;
    m_->sp = old_sp;
    m_->sti();
}

}  // namespace pc
