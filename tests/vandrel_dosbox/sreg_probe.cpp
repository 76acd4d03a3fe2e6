#include "tests/vandrel_dosbox/sreg_probe.h"

namespace probe {
namespace {

constexpr uint16_t BIOS_DATA = 0x40, BIOS_COM1 = 0x00, BIOS_TICKS = 0x6C;
constexpr uint16_t RBR = 0, IER = 1, LCR = 3, MCR = 4, LSR = 5;
constexpr uint8_t LSR_DR = 0x01, LSR_THRE = 0x20, LCR_DLAB = 0x80;
constexpr uint16_t DIVISOR_2400 = 48;
constexpr unsigned TICKS_2S = 37;  // 18.2 a second
// Where the file name and the text go in the data segment for DOS to read.
constexpr uint16_t DOS_BUFFER = 0x40;

// Appends to a fixed buffer; what does not fit is dropped.
void append(char* buf, uint16_t& len, uint16_t cap, const char* s) {
    while (*s && len + 1 < cap) buf[len++] = *s++;
    buf[len] = 0;
}

void append_number(char* buf, uint16_t& len, uint16_t cap, unsigned v) {
    char digits[8];
    int n = 0;
    do {
        digits[n++] = char('0' + v % 10);
        v /= 10;
    } while (v && n < 7);
    char s[8];
    for (int i = 0; i < n; ++i) s[i] = digits[n - 1 - i];
    s[n] = 0;
    append(buf, len, cap, s);
}

}  // namespace

pc::ImageLayout SRegisterProbe::image() const {
    pc::ImageLayout l;
    l.code_paragraphs = 0x40;
    l.data_paragraphs = 0x40;
    return l;
}

uint16_t SRegisterProbe::ticks_now() { return peek(BIOS_DATA, BIOS_TICKS); }

void SRegisterProbe::send(uint8_t b) {
    uint16_t start = ticks_now();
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

    out(uint16_t(base_ + LCR), LCR_DLAB);
    out(uint16_t(base_ + 0), uint8_t(DIVISOR_2400 & 0xFF));
    out(uint16_t(base_ + 1), uint8_t(DIVISOR_2400 >> 8));
    out(uint16_t(base_ + LCR), 0x03);  // 8 data bits, no parity, 1 stop bit
    out(uint16_t(base_ + IER), 0);
    out(uint16_t(base_ + MCR), 0x03);  // DTR, RTS; no OUT2: nothing reaches the 8259

    // Echo off, so that a reply holds the value and the result code only.
    bool answered = command("ATE0", TICKS_2S);
    if (answered) {
        for (int n = FIRST; n <= LAST; ++n) {
            char query[12] = "ATS";
            uint16_t qlen = 3;
            append_number(query, qlen, sizeof query, unsigned(n));
            append(query, qlen, sizeof query, "?");
            bool ok = command(query, TICKS_2S);
            // The value is the first run of digits in the reply.
            long value = -1;
            for (uint16_t i = 0; ok && i < reply_len_; ++i) {
                if (reply_[i] < '0' || reply_[i] > '9') continue;
                value = 0;
                while (i < reply_len_ && reply_[i] >= '0' && reply_[i] <= '9')
                    value = value * 10 + (reply_[i++] - '0');
                break;
            }
            append(out_, out_len_, sizeof out_, "S");
            append_number(out_, out_len_, sizeof out_, unsigned(n));
            append(out_, out_len_, sizeof out_, "=");
            if (value >= 0)
                append_number(out_, out_len_, sizeof out_, unsigned(value));
            else
                append(out_, out_len_, sizeof out_, "?");
            append(out_, out_len_, sizeof out_, "\r\n");
        }
        command("ATE1", TICKS_2S);
    } else {
        append(out_, out_len_, sizeof out_, "NO ANSWER\r\n");
    }
    file_write(out_);

    out(uint16_t(base_ + LCR), uint8_t(saved_lcr | LCR_DLAB));
    out(uint16_t(base_ + 0), saved_dll);
    out(uint16_t(base_ + 1), saved_dlm);
    out(uint16_t(base_ + LCR), saved_lcr);
    out(uint16_t(base_ + IER), saved_ier);
    out(uint16_t(base_ + MCR), saved_mcr);
    return answered ? 0 : 1;
}

// SREGS.TXT, created afresh in the current folder.
void SRegisterProbe::file_write(const char* text) {
    static const char NAME[] = "SREGS.TXT";
    uint16_t seg = data_segment();
    for (uint16_t i = 0; i < sizeof NAME; ++i) pokeb(seg, uint16_t(DOS_BUFFER + i), uint8_t(NAME[i]));
    pc::Regs r;
    r.ah = 0x3C;
    r.cx = 0;
    r.ds = seg;
    r.dx = DOS_BUFFER;
    int86(0x21, r);
    if (r.cf()) return;
    uint16_t handle = r.ax;
    uint16_t len = 0;
    while (text[len]) ++len;
    for (uint16_t i = 0; i < len; ++i) pokeb(seg, uint16_t(DOS_BUFFER + i), uint8_t(text[i]));
    r = pc::Regs{};
    r.ah = 0x40;
    r.bx = handle;
    r.cx = len;
    r.ds = seg;
    r.dx = DOS_BUFFER;
    int86(0x21, r);
    r = pc::Regs{};
    r.ah = 0x3E;
    r.bx = handle;
    int86(0x21, r);
}

}  // namespace probe
