/*
 * Copies a file name and then its text into the program's data segment, hands each to DOS through
 * int 21h, and builds such text in a fixed buffer that stays zero-terminated.
 */
#include "tests/vandrel_dosbox/text_file_program.h"

namespace probe {

pc::ImageLayout TextFileProgram::image() const {
    pc::ImageLayout l;
    l.code_paragraphs = 0x40;
    l.data_paragraphs = BLOCK_BYTES / 16;
    return l;
}

bool TextFileProgram::write_text_file(const char* name, const char* text) {
    uint16_t name_len = 0, len = 0;
    while (name[name_len]) ++name_len;
    while (text[len]) ++len;
    if (uint32_t(name_len) + 1 > BLOCK_BYTES || len > BLOCK_BYTES) return false;
    const uint16_t seg = data_segment();
    for (uint16_t i = 0; i <= name_len; ++i) pokeb(seg, i, uint8_t(name[i]));
    pc::Regs r;
    r.ah = 0x3C;  // create
    r.cx = 0;
    r.ds = seg;
    r.dx = 0;
    int86(0x21, r);
    if (r.cf()) return false;
    const uint16_t handle = r.ax;
    // The text overwrites the name, which DOS no longer needs once it has given a handle.
    for (uint16_t i = 0; i < len; ++i) pokeb(seg, i, uint8_t(text[i]));
    r = pc::Regs{};
    r.ah = 0x40;  // write
    r.bx = handle;
    r.cx = len;
    r.ds = seg;
    r.dx = 0;
    int86(0x21, r);
    // On a full disk DOS leaves carry clear yet writes fewer bytes, so the count is compared too.
    bool ok = !r.cf() && r.ax == len;
    r = pc::Regs{};
    r.ah = 0x3E;  // close
    r.bx = handle;
    int86(0x21, r);
    return ok && !r.cf();
}

void TextBuffer::add(const char* s) {
    while (*s && len + 1 < cap) buf[len++] = *s++;
    buf[len] = 0;
}

void TextBuffer::add_number(unsigned v) {
    char s[12];
    int n = 11;
    s[n] = 0;
    // The body runs at least once, so 0 gives "0".
    do {
        s[--n] = char('0' + v % 10);
        v /= 10;
    } while (v && n > 0);
    add(s + n);
}

// Keeps the low `digits` digits, zero-padded: 0x3F8 gives "03F8" with 4 and "F8" with 2.
void TextBuffer::add_hex(unsigned v, int digits) {
    char s[9];
    if (digits > 8) digits = 8;
    s[digits] = 0;
    for (int i = digits - 1; i >= 0; --i, v >>= 4) s[i] = "0123456789ABCDEF"[v & 15];
    add(s);
}

}  // namespace probe
