// The console: CON output through the BIOS teletype, input from the BIOS
// keyboard buffer, Ctrl-C / Ctrl-Break checks and int 23h. While DOS waits
// for a key it issues int 28h on every idle round, with InDOS set, and lets
// the machine sleep until the next event.
#include "platform/bios.h"
#include "platform/dos/dos.h"
#include "platform/dos/host_folder.h"

namespace pc {

using namespace dos;

// CON reads the keyboard as the old BIOS functions do, so the keystrokes
// only a 101-key keyboard makes never reach a DOS program through it.
bool Dos::con_key_ready() {
    uint16_t k;
    return pending_scan_ >= 0 || m_.bios().key_compatible_peek(k);
}

bool Dos::break_pending() {
    BdaView bda{m_.mem()};
    Bios& bios = m_.bios();
    // The BIOS marks Ctrl-Break in bit 7 of its break flag and leaves a zero
    // key in the buffer; Ctrl-C is a key like any other, checked at the head.
    uint8_t flag = bda.get8(BdaView::BREAK_FLAG);
    if (flag & 0x80) {
        bda.set8(BdaView::BREAK_FLAG, uint8_t(flag & 0x7F));
        uint16_t k;
        if (bios.key_compatible_peek(k) && k == 0) bios.key_pop();
        return true;
    }
    if (uint16_t k; bios.key_compatible_peek(k)) {
        if (k == 0 || (k & 0xFF) == 3) {
            bios.key_pop();
            return true;
        }
    }
    return false;
}

void Dos::check_break(Regs& caller) {
    if (break_pending()) do_break(caller);
}

void Dos::do_break(Regs& caller) {
    Memory& mem = m_.mem();
    ++breaks_;
    pending_scan_ = -1;
    con_line_.clear();
    for (char c : std::string("^C\r\n")) con_out_raw(uint8_t(c));
    // The handler may use DOS itself, so DOS is not "in" meanwhile.
    uint8_t saved = mem.rd8(DOS_SEG, SDA_INDOS);
    mem.wr8(DOS_SEG, SDA_INDOS, 0);
    Regs r = caller;
    r.set_cf(false);
    m_.int86(0x23, r);
    mem.wr8(DOS_SEG, SDA_INDOS, saved);
    // A handler that returns with carry set asks for the program to end;
    // one that returns plainly lets the function go on.
    if (r.cf()) terminate(0, EXIT_BREAK);
}

void Dos::idle_round() {
    Regs r;
    m_.int86(0x28, r);
    m_.idle_next();
}

uint8_t Dos::con_read_key(bool echo, bool check, Regs& caller) {
    if (pending_scan_ >= 0) {
        uint8_t sc = uint8_t(pending_scan_);
        pending_scan_ = -1;
        return sc;
    }
    Bios& bios = m_.bios();
    for (;;) {
        if (check && break_pending()) {
            do_break(caller);
            continue;
        }
        if (uint16_t k; bios.key_compatible_peek(k)) {
            bios.key_pop();
            uint8_t ch = uint8_t(k & 0xFF), sc = uint8_t(k >> 8);
            if (k == 0) return 3;  // Ctrl-Break read without checking reads as ^C
            if (ch == 0) {
                pending_scan_ = sc;  // an extended key: 0 now, its scan code next
                return 0;
            }
            if (echo) con_out(ch);
            return ch;
        }
        idle_round();
    }
}

int Dos::cursor_column() const {
    BdaView bda{m_.mem()};
    return bda.cursor_pos(bda.active_page()) & 0xFF;
}

void Dos::con_out_raw(uint8_t ch) {
    m_.charge(m_.costs().bios_call);
    m_.bios().teletype(ch, BdaView{m_.mem()}.active_page());
}

void Dos::con_out(uint8_t ch) {
    if (ch == '\t') {
        uint8_t col = uint8_t(cursor_column());
        int n = 8 - col % 8;
        for (int i = 0; i < n; ++i) con_out_raw(' ');
        return;
    }
    con_out_raw(ch);
}

std::string Dos::con_read_line(uint8_t max, bool for_handle, Regs& caller) {
    std::string line;
    std::vector<int> widths;
    if (max == 0) return line;
    for (;;) {
        long breaks = breaks_;
        uint8_t ch = con_read_key(false, true, caller);
        if (breaks != breaks_) {  // ^C with a handler that let us go on: start over
            line.clear();
            widths.clear();
        }
        if (ch == 0) {
            con_read_key(false, false, caller);  // the scan code of an extended key; no editing keys
            continue;
        }
        if (ch == '\r') {
            con_out_raw('\r');
            if (for_handle) {
                con_out_raw('\n');
                line += "\r\n";
            } else {
                line += '\r';
            }
            return line;
        }
        if (ch == 8 || ch == 0x7F) {
            if (!line.empty()) {
                for (int i = 0; i < widths.back(); ++i) {
                    con_out_raw(8);
                    con_out_raw(' ');
                    con_out_raw(8);
                }
                widths.pop_back();
                line.pop_back();
            }
            continue;
        }
        if (ch == 0x1B) {  // Esc: the line is cancelled and started again below
            con_out_raw('\\');
            con_out_raw('\r');
            con_out_raw('\n');
            line.clear();
            widths.clear();
            continue;
        }
        if (ch == '\n') continue;
        if (line.size() + 1 >= max) {
            con_out_raw(7);  // full: the bell, as DOS does
            continue;
        }
        line += char(ch);
        int col = cursor_column();
        if (ch == '\t') {
            int n = 8 - col % 8;
            for (int i = 0; i < n; ++i) con_out_raw(' ');
            widths.push_back(n);
        } else if (ch < 0x20) {
            con_out_raw('^');
            con_out_raw(uint8_t(ch + 0x40));
            widths.push_back(2);
        } else {
            con_out_raw(ch);
            widths.push_back(1);
        }
    }
}

size_t Dos::con_read(uint8_t* dst, size_t n, Regs& caller) {
    if (n == 0) return 0;
    if (con_line_.empty()) con_line_ = con_read_line(128, true, caller);
    size_t k = std::min(n, con_line_.size());
    std::copy(con_line_.begin(), con_line_.begin() + long(k), dst);
    con_line_.erase(0, k);
    return k;
}

void Dos::fn_console(Regs& r) {
    Memory& mem = m_.mem();
    Bios& bios = m_.bios();
    switch (r.ah) {
    case 0x01: r.al = con_read_key(true, true, r); break;
    case 0x02:
        con_out(r.dl);
        check_break(r);
        break;
    case 0x06:
        if (r.dl != 0xFF) {
            con_out_raw(r.dl);
            break;
        }
        if (pending_scan_ >= 0) {
            r.al = uint8_t(pending_scan_);
            pending_scan_ = -1;
            r.set_zf(false);
        } else if (uint16_t k; bios.key_compatible_peek(k)) {
            bios.key_pop();
            uint8_t ch = uint8_t(k & 0xFF);
            if (k == 0) ch = 3;
            else if (ch == 0 && (k >> 8)) {
                ch = 0;
                pending_scan_ = k >> 8;
            }
            r.al = ch;
            r.set_zf(false);
        } else {
            r.al = 0;
            r.set_zf(true);
            m_.poll_hint();
        }
        break;
    case 0x07: r.al = con_read_key(false, false, r); break;
    case 0x08: r.al = con_read_key(false, true, r); break;
    case 0x09: {
        check_break(r);
        for (uint32_t i = 0; i < 0x10000; ++i) {
            uint8_t c = mem.rd8(r.ds, uint16_t(r.dx + i));
            if (c == '$') break;
            con_out(c);
        }
        check_break(r);
        break;
    }
    case 0x0A: {
        uint8_t max = mem.rd8(r.ds, r.dx);
        if (max == 0) break;
        std::string line = con_read_line(max, false, r);
        size_t count = line.size() - 1;  // without the CR
        mem.wr8(r.ds, uint16_t(r.dx + 1), uint8_t(count));
        for (size_t i = 0; i < line.size(); ++i)
            mem.wr8(r.ds, uint16_t(r.dx + 2 + i), uint8_t(line[i]));
        break;
    }
    case 0x0B:
        check_break(r);
        if (con_key_ready()) {
            r.al = 0xFF;
        } else {
            r.al = 0;
            m_.poll_hint();
        }
        break;
    case 0x0C: {
        pending_scan_ = -1;
        while (bios.key_available()) bios.key_pop();
        uint8_t fn = r.al;
        if (fn == 0x01 || fn == 0x06 || fn == 0x07 || fn == 0x08 || fn == 0x0A) {
            r.ah = fn;
            fn_console(r);
            r.ah = 0x0C;
        } else {
            r.al = 0;
        }
        break;
    }
    }
}

}  // namespace pc
