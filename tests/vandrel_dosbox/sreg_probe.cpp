/*
 * Asks a modem on COM1 for its S registers at 2400 bps and writes the answers to SREGS.TXT. The
 * port is polled with its interrupts off: command sends a line through send and gathers the reply
 * in reply_, which reply_has searches. The first command decides whether the registers are asked
 * for at all. Either way the file is written and the saved port set-up goes back.
 */
#include "tests/vandrel_dosbox/sreg_probe.h"

namespace probe {
namespace {

constexpr uint16_t BIOS_DATA = 0x40, BIOS_COM1 = 0x00, BIOS_TICKS = 0x6C;
constexpr uint16_t RBR = 0, IER = 1, LCR = 3, MCR = 4, LSR = 5;
constexpr uint8_t LSR_DR = 0x01, LSR_THRE = 0x20, LCR_DLAB = 0x80;
// The UART divides 115200 by this: 115200 / 48 = 2400.
constexpr uint16_t DIVISOR_2400 = 48;
constexpr unsigned TICKS_2S = 37;  // 18.2 a second

}  // namespace

uint16_t SRegisterProbe::ticks_now() { return peek(BIOS_DATA, BIOS_TICKS); }

void SRegisterProbe::send(uint8_t b) {
    uint16_t start = ticks_now();
    // A byte that finds no room within about 2 s is dropped without a report. The 16-bit cast
    // keeps the difference right when the tick word wraps: FFF0h to 0005h gives 21.
    while (!(in(uint16_t(base_ + LSR)) & LSR_THRE))
        if (uint16_t(ticks_now() - start) > TICKS_2S) return;
    out(uint16_t(base_ + RBR), b);
}

bool SRegisterProbe::reply_has(const char* s) const {
    for (uint16_t i = 0; i < reply_len_; ++i) {
        uint16_t k = 0;
        while (s[k] && i + k < reply_len_ && reply_[i + k] == s[k]) ++k;
        if (!s[k]) return true;
    }
    return false;
}

// True only for OK; ERROR and a timeout both give false. Bytes left from an earlier reply are
// drained first, so that they are not taken for this one.
bool SRegisterProbe::command(const char* text, unsigned ticks) {
    while (in(uint16_t(base_ + LSR)) & LSR_DR) in(uint16_t(base_ + RBR));
    reply_len_ = 0;
    reply_[0] = 0;
    for (const char* p = text; *p; ++p) send(uint8_t(*p));
    send('\r');
    uint16_t start = ticks_now();
    while (uint16_t(ticks_now() - start) <= ticks) {
        // The UART holds one byte: poll it tightly, and look at the clock
        // between bursts only.
        for (int i = 0; i < 64; ++i) {
            if (!(in(uint16_t(base_ + LSR)) & LSR_DR)) continue;
            char c = char(in(uint16_t(base_ + RBR)));
            // One place is kept for the closing zero; once the buffer is full, further bytes are
            // read but dropped.
            if (size_t(reply_len_) + 1 < sizeof reply_) {
                reply_[reply_len_++] = c;
                reply_[reply_len_] = 0;
            }
            if (c == '\n' && (reply_has("OK\r\n") || reply_has("ERROR\r\n"))) return reply_has("OK\r\n");
        }
        delay(1);
    }
    return false;
}

int SRegisterProbe::main(int, char**) {
    uint16_t table = peek(BIOS_DATA, BIOS_COM1);
    if (table != 0) base_ = table;

    uint8_t saved_lcr = in(uint16_t(base_ + LCR)), saved_mcr = in(uint16_t(base_ + MCR));
    uint8_t saved_ier = in(uint16_t(base_ + IER));
    out(uint16_t(base_ + LCR), uint8_t(saved_lcr | LCR_DLAB));
    uint8_t saved_dll = in(uint16_t(base_ + 0)), saved_dlm = in(uint16_t(base_ + 1));

    // While DLAB is set, offsets 0 and 1 are the divisor, so it is written before the line format
    // clears DLAB.
    out(uint16_t(base_ + LCR), LCR_DLAB);
    out(uint16_t(base_ + 0), uint8_t(DIVISOR_2400 & 0xFF));
    out(uint16_t(base_ + 1), uint8_t(DIVISOR_2400 >> 8));
    out(uint16_t(base_ + LCR), 0x03);  // 8 data bits, no parity, 1 stop bit
    out(uint16_t(base_ + IER), 0);
    out(uint16_t(base_ + MCR), 0x03);  // DTR, RTS; no OUT2: nothing reaches the 8259

    // Echo off, so that a reply holds the value and the result code only.
    bool answered = command("ATE0", TICKS_2S);
    TextBuffer t{out_, sizeof out_};
    if (answered) {
        for (int n = FIRST; n <= LAST; ++n) {
            char query[12];
            TextBuffer q{query, sizeof query};
            q.add("ATS");
            q.add_number(unsigned(n));
            q.add("?");
            bool ok = command(query, TICKS_2S);
            // The value is the first run of digits in the reply.
            long value = -1;
            // A reply holding 043 gives 43; a failed command leaves -1, listed as "?".
            for (uint16_t i = 0; ok && i < reply_len_; ++i) {
                if (reply_[i] < '0' || reply_[i] > '9') continue;
                value = 0;
                while (i < reply_len_ && reply_[i] >= '0' && reply_[i] <= '9')
                    value = value * 10 + (reply_[i++] - '0');
                break;
            }
            t.add("S");
            t.add_number(unsigned(n));
            t.add("=");
            if (value >= 0)
                t.add_number(unsigned(value));
            else
                t.add("?");
            t.add("\r\n");
        }
        command("ATE1", TICKS_2S);
    } else {
        t.add("NO ANSWER\r\n");
    }
    write_text_file("SREGS.TXT", out_);

    // The divisor goes back while DLAB is forced on, before saved_lcr replaces that setting.
    out(uint16_t(base_ + LCR), uint8_t(saved_lcr | LCR_DLAB));
    out(uint16_t(base_ + 0), saved_dll);
    out(uint16_t(base_ + 1), saved_dlm);
    out(uint16_t(base_ + LCR), saved_lcr);
    out(uint16_t(base_ + IER), saved_ier);
    out(uint16_t(base_ + MCR), saved_mcr);
    return answered ? 0 : 1;
}

}  // namespace probe
