// The stack-register primitives of a program (see program.h).
#include "platform/machine.h"
#include "platform/program.h"

namespace pc {

uint16_t Program::get_ss() {
    m_->charge(m_->costs().cli_sti);
    return m_->ss;
}

uint16_t Program::get_sp() {
    m_->charge(m_->costs().cli_sti);
    return m_->sp;
}

void Program::set_stack(uint16_t ss, uint16_t sp) {
    m_->charge(m_->costs().cli_sti);
    m_->ss = ss;
    m_->sp = sp;
}

}  // namespace pc
