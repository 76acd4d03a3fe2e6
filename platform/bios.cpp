#include "platform/bios.h"

#include "platform/keyboard.h"
#include "platform/machine.h"
#include "platform/pic8259.h"
#include "platform/video.h"

namespace pc {

namespace {
constexpr uint32_t TICKS_PER_DAY = 0x1800B0;

// Shift-state bits at 0040:0017 and 0040:0018.
enum : uint8_t {
    KF_RSHIFT = 0x01, KF_LSHIFT = 0x02, KF_CTRL = 0x04, KF_ALT = 0x08,
    KF_SCROLL = 0x10, KF_NUM = 0x20, KF_CAPS = 0x40, KF_INSERT = 0x80,
};
enum : uint8_t {
    KF2_LCTRL = 0x01, KF2_LALT = 0x02, KF2_SYSREQ_DOWN = 0x04, KF2_SCROLL_DOWN = 0x10, KF2_NUM_DOWN = 0x20,
    KF2_CAPS_DOWN = 0x40, KF2_INS_DOWN = 0x80,
};
// 0040:0096, keyboard mode byte: right Ctrl and right Alt held, last code was E0.
// Bit 4 says a 101-key keyboard is attached, which is what programs look at
// before they use the enhanced read functions.
enum : uint8_t { KF3_E0 = 0x02, KF3_RCTRL = 0x04, KF3_RALT = 0x08, KF3_ENHANCED = 0x10 };

// Keystrokes the 84-key keyboard never produced are kept in the buffer with a
// mark in the character byte: F0h for the Alt combinations that reuse an old
// scan code, E0h for the grey keys. The enhanced read functions (10h/11h) see
// them; the old ones (00h/01h) translate or discard them, so a program written
// for the old keyboard never meets a value it does not know.
constexpr uint8_t FILL_IN = 0xF0;
constexpr uint8_t GREY = 0xE0;
constexpr uint8_t LAST_COMPATIBLE_SCAN = 0x84;  // Ctrl-PgUp

// Key values (scan << 8 | char) for scan codes 01h-58h: plain, Shift, Ctrl, Alt.
// 0 means the combination produces no key.
struct KeyRow {
    uint16_t plain, shift, ctrl, alt;
};

KeyRow key_row(uint8_t sc) {
    static const char* const lower = "\0\0331234567890-=\b\tqwertyuiop[]\r\0asdfghjkl;'`\0\\zxcvbnm,./";
    static const char* const upper = "\0\033!@#$%^&*()_+\b\tQWERTYUIOP{}\r\0ASDFGHJKL:\"~\0|ZXCVBNM<>?";
    uint16_t s = uint16_t(sc) << 8;
    if (sc >= 0x3B && sc <= 0x44) {  // F1-F10
        int i = sc - 0x3B;
        return {s, uint16_t((0x54 + i) << 8), uint16_t((0x5E + i) << 8), uint16_t((0x68 + i) << 8)};
    }
    if (sc == 0x57 || sc == 0x58) {  // F11, F12
        int i = sc - 0x57;
        return {uint16_t((0x85 + i) << 8), uint16_t((0x87 + i) << 8), uint16_t((0x89 + i) << 8),
                uint16_t((0x8B + i) << 8)};
    }
    switch (sc) {
    case 0x01: return {0x011B, 0x011B, 0x011B, 0x01F0};
    case 0x0E: return {0x0E08, 0x0E08, 0x0E7F, 0x0EF0};
    case 0x0F: return {0x0F09, 0x0F00, 0x9400, 0xA500};
    case 0x1C: return {0x1C0D, 0x1C0D, 0x1C0A, 0x1CF0};
    case 0x39: return {0x3920, 0x3920, 0x3920, 0x3920};
    case 0x37: return {0x372A, 0x372A, 0x9600, 0x37F0};
    case 0x4A: return {0x4A2D, 0x4A2D, 0x8E00, 0x4AF0};
    case 0x4E: return {0x4E2B, 0x4E2B, 0x9000, 0x4EF0};
    default: break;
    }
    if (sc <= 0x35 && lower[sc]) {
        char lc = lower[sc], uc = upper[sc];
        uint16_t ctrl = 0, alt = s;
        if (lc >= 'a' && lc <= 'z') ctrl = uint16_t(s | (lc - 'a' + 1));
        else if (sc == 0x03) ctrl = 0x0300;   // Ctrl-@ (NUL)
        else if (sc == 0x07) ctrl = 0x071E;   // Ctrl-^
        else if (sc == 0x0C) ctrl = 0x0C1F;   // Ctrl-_
        else if (sc == 0x1A) ctrl = 0x1A1B;
        else if (sc == 0x1B) ctrl = 0x1B1D;
        else if (sc == 0x2B) ctrl = 0x2B1C;
        if (sc >= 0x02 && sc <= 0x0D) alt = uint16_t((sc + 0x76) << 8);  // Alt-1 .. Alt-=
        else if (!(lc >= 'a' && lc <= 'z')) alt = uint16_t(s | FILL_IN);  // Alt-[ ... Alt-/
        return {uint16_t(s | uint8_t(lc)), uint16_t(s | uint8_t(uc)), ctrl, alt};
    }
    return {0, 0, 0, 0};
}

// The cursor and editing keys of the numeric pad (and their grey twins).
struct PadRow {
    uint8_t sc;
    char digit;
    uint16_t ctrl, alt_grey;
};
const PadRow PAD[] = {
    {0x47, '7', 0x7700, 0x9700}, {0x48, '8', 0x8D00, 0x9800}, {0x49, '9', 0x8400, 0x9900},
    {0x4B, '4', 0x7300, 0x9B00}, {0x4C, '5', 0x8F00, 0x0000}, {0x4D, '6', 0x7400, 0x9D00},
    {0x4F, '1', 0x7500, 0x9F00}, {0x50, '2', 0x9100, 0xA000}, {0x51, '3', 0x7600, 0xA100},
    {0x52, '0', 0x9200, 0xA200}, {0x53, '.', 0x9300, 0xA300},
};
}  // namespace

Bios::Bios(Machine& m) : m_(m) {}

BdaView Bios::bda() const { return BdaView{m_.mem()}; }

void Bios::set_com_table(int index, uint16_t base) { bda().set_com_base(index, base); }

void Bios::power_on() {
    Memory& mem = m_.mem();
    auto bind_vec = [&](uint8_t vec, void (Bios::*fn)(Regs&), const char* name) {
        FarPtr at = entry(vec);
        m_.bind(at, [this, fn](Regs& r) { (this->*fn)(r); }, name);
        m_.set_vector(vec, at);
    };
    m_.bind(dummy_iret(), [](Regs&) {}, "BIOS dummy IRET");
    for (int v = 0; v < 256; ++v) m_.set_vector(uint8_t(v), FarPtr{});
    for (int v = 0x00; v < 0x60; ++v)
        if (v != 0x1D && v != 0x1E && v != 0x1F && v != 0x41 && v != 0x46) m_.set_vector(uint8_t(v), dummy_iret());
    for (int irq = 0; irq < 16; ++irq) {
        FarPtr at = dummy_hw(irq);
        m_.bind(at, [this](Regs&) { m_.out(0x20, 0x20); }, "BIOS unexpected interrupt");
        m_.set_vector(uint8_t(irq < 8 ? 0x08 + irq : 0x70 + irq - 8), at);
    }
    bind_vec(0x08, &Bios::int08, "BIOS timer tick");
    bind_vec(0x09, &Bios::int09, "BIOS keyboard");
    bind_vec(0x10, &Bios::int10, "BIOS video");
    bind_vec(0x11, &Bios::int11, "BIOS equipment");
    bind_vec(0x12, &Bios::int12, "BIOS memory size");
    bind_vec(0x13, &Bios::int13, "BIOS disk");
    bind_vec(0x14, &Bios::int14, "BIOS serial");
    bind_vec(0x16, &Bios::int16, "BIOS keyboard service");
    bind_vec(0x1A, &Bios::int1a, "BIOS time of day");

    // The data area.
    mem.fill(Memory::linear(BdaView::SEG, 0), 0, 256);
    bool mono = m_.config().adapter == Adapter::mono;
    bda().set16(BdaView::EQUIPMENT, uint16_t(0x0021 | (mono ? 0x30 : 0x20)));  // floppy, FPU-less, video
    bda().set16(BdaView::MEMORY_KB, m_.config().memory_kb);
    bda().set16(BdaView::KBD_HEAD, 0x1E);
    bda().set16(BdaView::KBD_TAIL, 0x1E);
    bda().set16(BdaView::KBD_START, 0x1E);
    bda().set16(BdaView::KBD_END, 0x3E);
    bda().set8(BdaView::KBD_FLAGS, KF_NUM & 0);  // all locks off
    bda().set8(BdaView::KBD_FLAGS3, KF3_ENHANCED);
    set_mode(mono ? 7 : 3);

    // The 8259 as the BIOS leaves it: timer and keyboard unmasked.
    m_.pic().set_imr(0xB8);  // IRQ 0, 1, 2 and 6 open; the serial IRQs 3 and 4 masked
}

// ---- keyboard buffer -------------------------------------------------------

bool Bios::key_available() const { return bda().get16(BdaView::KBD_HEAD) != bda().get16(BdaView::KBD_TAIL); }

uint16_t Bios::key_peek() const { return m_.mem().rd16(BdaView::SEG, bda().get16(BdaView::KBD_HEAD)); }

uint16_t Bios::key_pop() {
    uint16_t head = bda().get16(BdaView::KBD_HEAD);
    uint16_t v = m_.mem().rd16(BdaView::SEG, head);
    head = uint16_t(head + 2);
    if (head >= bda().get16(BdaView::KBD_END)) head = bda().get16(BdaView::KBD_START);
    bda().set16(BdaView::KBD_HEAD, head);
    return v;
}

bool Bios::key_push(uint16_t value) {
    uint16_t tail = bda().get16(BdaView::KBD_TAIL);
    uint16_t next = uint16_t(tail + 2);
    if (next >= bda().get16(BdaView::KBD_END)) next = bda().get16(BdaView::KBD_START);
    if (next == bda().get16(BdaView::KBD_HEAD)) return false;  // full: the key is lost
    m_.mem().wr16(BdaView::SEG, tail, value);
    bda().set16(BdaView::KBD_TAIL, next);
    return true;
}

// ---- int 08h: timer tick --------------------------------------------------

void Bios::int08(Regs&) {
    m_.charge(m_.costs().bios_call);
    uint32_t t = bda().ticks() + 1;
    if (t >= TICKS_PER_DAY) {
        t = 0;
        bda().set8(BdaView::MIDNIGHT, 1);
    }
    bda().set_ticks(t);
    Regs r;
    m_.int86(0x1C, r);
    m_.out(0x20, 0x20);
}

// ---- int 09h: keyboard ----------------------------------------------------

void Bios::int09(Regs&) {
    m_.charge(m_.costs().bios_call);
    uint8_t code = m_.in(0x60);
    translate_scan(code);
    // Acknowledge at the keyboard controller, then end the interrupt.
    uint8_t p61 = m_.in(0x61);
    m_.out(0x61, uint8_t(p61 | 0x80));
    m_.out(0x61, p61);
    m_.out(0x20, 0x20);
}

void Bios::translate_scan(uint8_t code) {
    uint8_t f1 = bda().get8(BdaView::KBD_FLAGS), f2 = bda().get8(BdaView::KBD_FLAGS2), f3 = bda().get8(BdaView::KBD_FLAGS3);
    if (code == 0xE0 || code == 0xE1) {
        bda().set8(BdaView::KBD_FLAGS3, uint8_t(f3 | KF3_E0));
        return;
    }
    bool ext = f3 & KF3_E0;
    f3 = uint8_t(f3 & ~KF3_E0);
    bool release = code & 0x80;
    uint8_t sc = code & 0x7F;
    auto store = [&] {
        // Ctrl and Alt are held when either side is.
        f1 = uint8_t(f1 & ~(KF_CTRL | KF_ALT));
        if ((f2 & KF2_LCTRL) || (f3 & KF3_RCTRL)) f1 |= KF_CTRL;
        if ((f2 & KF2_LALT) || (f3 & KF3_RALT)) f1 |= KF_ALT;
        bda().set8(BdaView::KBD_FLAGS, f1);
        bda().set8(BdaView::KBD_FLAGS2, f2);
        bda().set8(BdaView::KBD_FLAGS3, f3);
    };
    // Fake shifts that some keyboards send around grey keys.
    if (ext && (sc == 0x2A || sc == 0x36)) { store(); return; }

    switch (sc) {
    case 0x2A: f1 = release ? uint8_t(f1 & ~KF_LSHIFT) : uint8_t(f1 | KF_LSHIFT); store(); return;
    case 0x36: f1 = release ? uint8_t(f1 & ~KF_RSHIFT) : uint8_t(f1 | KF_RSHIFT); store(); return;
    case 0x1D:
        if (ext) f3 = release ? uint8_t(f3 & ~KF3_RCTRL) : uint8_t(f3 | KF3_RCTRL);
        else f2 = release ? uint8_t(f2 & ~KF2_LCTRL) : uint8_t(f2 | KF2_LCTRL);
        store();
        return;
    case 0x38:
        if (ext) f3 = release ? uint8_t(f3 & ~KF3_RALT) : uint8_t(f3 | KF3_RALT);
        else f2 = release ? uint8_t(f2 & ~KF2_LALT) : uint8_t(f2 | KF2_LALT);
        store();
        return;
    case 0x3A:
    case 0x45: {
        uint8_t down = sc == 0x3A ? KF2_CAPS_DOWN : KF2_NUM_DOWN;
        uint8_t lock = sc == 0x3A ? KF_CAPS : KF_NUM;
        if (sc == 0x45 && ext) { store(); return; }  // Pause: not modelled
        if (release) f2 = uint8_t(f2 & ~down);
        else if (!(f2 & down)) { f2 |= down; f1 ^= lock; }
        store();
        return;
    }
    case 0x46:
        if (!release && (ext || (f1 & KF_CTRL) || (f2 & KF2_LCTRL) || (f3 & KF3_RCTRL))) {
            bool ctrl = (f2 & KF2_LCTRL) || (f3 & KF3_RCTRL);
            if (ctrl) {
                // Ctrl-Break: empty the buffer, note the break, tell whoever hooked 1Bh.
                store();
                bda().set16(BdaView::KBD_HEAD, bda().get16(BdaView::KBD_START));
                bda().set16(BdaView::KBD_TAIL, bda().get16(BdaView::KBD_START));
                bda().set8(BdaView::BREAK_FLAG, uint8_t(bda().get8(BdaView::BREAK_FLAG) | 0x80));
                Regs r;
                m_.int86(0x1B, r);
                key_push(0x0000);
                return;
            }
            if (ext) { store(); return; }
        }
        if (release) f2 = uint8_t(f2 & ~KF2_SCROLL_DOWN);
        else if (!(f2 & KF2_SCROLL_DOWN)) { f2 |= KF2_SCROLL_DOWN; f1 ^= KF_SCROLL; }
        store();
        return;
    default: break;
    }
    if (release) {
        if (sc == 0x52) f2 = uint8_t(f2 & ~KF2_INS_DOWN);
        store();
        return;
    }
    store();
    bool shift = f1 & (KF_LSHIFT | KF_RSHIFT);
    bool ctrl = f1 & KF_CTRL;
    bool alt = f1 & KF_ALT;
    uint16_t key = 0;
    const PadRow* pad = nullptr;
    for (const PadRow& p : PAD)
        if (p.sc == sc) pad = &p;
    if (pad) {
        if (sc == 0x52 && !(f2 & KF2_INS_DOWN)) {
            f2 |= KF2_INS_DOWN;
            if (ext || !((f1 & KF_NUM) != shift)) f1 ^= KF_INSERT;
            bda().set8(BdaView::KBD_FLAGS, f1);
            bda().set8(BdaView::KBD_FLAGS2, f2);
        }
        if (ctrl && alt && sc == 0x53) return;  // Ctrl-Alt-Del: no reboot here
        if (alt) key = ext ? pad->alt_grey : 0;  // Alt + pad digits (ASCII entry) is not modelled
        else if (ctrl) key = ext ? uint16_t(pad->ctrl | GREY) : pad->ctrl;
        else if (ext) key = uint16_t((sc << 8) | GREY);  // grey keys ignore Num Lock and Shift
        else if ((f1 & KF_NUM) != shift) key = uint16_t((sc << 8) | uint8_t(pad->digit));
        else key = uint16_t((sc << 8) | (sc == 0x4C ? FILL_IN : 0));  // the pad's 5 gave nothing on 84 keys
    } else if (ext && sc == 0x1C) {
        key = alt ? 0xA600 : ctrl ? 0xE00A : 0xE00D;
    } else if (ext && sc == 0x35) {
        key = alt ? 0xA400 : ctrl ? 0x9500 : 0xE02F;
    } else if (ext && sc == 0x37) {
        return;  // Print Screen: not modelled
    } else if (sc >= 0x01 && sc <= 0x58) {
        KeyRow row = key_row(sc);
        if (alt) key = row.alt;
        else if (ctrl) key = row.ctrl;
        else {
            bool upper = shift;
            uint8_t lc = uint8_t(row.plain & 0xFF);
            if ((f1 & KF_CAPS) && lc >= 'a' && lc <= 'z') upper = !upper;
            key = upper ? row.shift : row.plain;
        }
    }
    if (key) key_push(key);
}

// ---- int 10h: video ------------------------------------------------------

void Bios::set_mode(uint8_t mode) {
    bool keep = mode & 0x80;
    mode &= 0x7F;
    bda().set8(BdaView::VIDEO_MODE, mode);
    bda().set16(BdaView::COLUMNS, (mode == 0 || mode == 1 || mode == 4 || mode == 5 || mode == 0x0D) ? 40 : 80);
    bda().set16(BdaView::PAGE_BYTES, (mode <= 1) ? 0x800 : 0x1000);
    bda().set16(BdaView::PAGE_START, 0);
    for (int p = 0; p < 8; ++p) bda().set_cursor_pos(p, 0);
    bda().set16(BdaView::CURSOR_END, mode == 7 ? 0x0B0C : 0x0607);
    bda().set8(BdaView::ACTIVE_PAGE, 0);
    bda().set16(BdaView::CRTC_BASE, mode == 7 ? 0x3B4 : 0x3D4);
    // What the mode set wrote to the adapter's mode and colour registers.
    static const uint8_t MODE_REGISTER[8] = {0x2C, 0x28, 0x2D, 0x29, 0x2A, 0x2E, 0x1E, 0x29};
    bda().set8(BdaView::MODE_REGISTER, mode < 8 ? MODE_REGISTER[mode] : 0);
    bda().set8(BdaView::PALETTE, mode == 6 ? 0x3F : 0x30);
    bda().set8(BdaView::LAST_ROW, 24);
    bda().set16(BdaView::CHAR_HEIGHT, mode == 7 ? 14 : 8);
    if (!keep) {
        uint16_t seg = mode == 7 ? 0xB000 : 0xB800;
        if (mode <= 3 || mode == 7) {
            m_.mem().fill_words(Memory::linear(seg, 0), 0x0720, 0x2000);
        } else {
            m_.mem().fill(Memory::linear(0xB800, 0), 0, 0x8000);
        }
    }
    m_.note_activity();
}

void Bios::scroll(bool up, uint8_t lines, uint8_t attr, uint8_t r1, uint8_t c1, uint8_t r2, uint8_t c2) {
    uint16_t cols = bda().get16(BdaView::COLUMNS);
    uint8_t rows = uint8_t(bda().get8(BdaView::LAST_ROW) + 1);
    if (c2 >= cols) c2 = uint8_t(cols - 1);
    if (r2 >= rows) r2 = uint8_t(rows - 1);
    if (r1 > r2 || c1 > c2) return;
    uint8_t mode = bda().get8(BdaView::VIDEO_MODE) & 0x7F;
    uint32_t base = Memory::linear(mode == 7 ? 0xB000 : 0xB800, uint16_t(bda().get8(BdaView::ACTIVE_PAGE) * bda().get16(BdaView::PAGE_BYTES)));
    int height = r2 - r1 + 1;
    if (lines == 0 || lines >= height) lines = uint8_t(height);
    Memory& mem = m_.mem();
    auto cell = [&](int r, int c) { return base + uint32_t(r * cols + c) * 2; };
    const size_t width = size_t(c2 - c1 + 1) * 2;
    // Row by row, each from the row `lines` away (not yet overwritten) or blank.
    auto row = [&](int r, int from) {
        if (from >= r1 && from <= r2) {
            mem.move(cell(r, c1), cell(from, c1), width);
            return;
        }
        mem.fill_words(cell(r, c1), uint16_t(0x20 | (attr << 8)), width / 2);
    };
    if (up) {
        for (int r = r1; r <= r2; ++r) row(r, r + lines);
    } else {
        for (int r = r2; r >= r1; --r) row(r, r - lines);
    }
    m_.note_activity();
}

void Bios::teletype(uint8_t ch, uint8_t /*page*/, uint8_t /*colour*/) {
    uint8_t page = bda().get8(BdaView::ACTIVE_PAGE);
    uint16_t cols = bda().get16(BdaView::COLUMNS);
    uint8_t rows = uint8_t(bda().get8(BdaView::LAST_ROW) + 1);
    uint16_t pos = bda().cursor_pos(page);
    int col = pos & 0xFF, row = pos >> 8;
    uint8_t mode = bda().get8(BdaView::VIDEO_MODE) & 0x7F;
    uint32_t base = Memory::linear(mode == 7 ? 0xB000 : 0xB800, uint16_t(page * bda().get16(BdaView::PAGE_BYTES)));
    switch (ch) {
    case 7: m_.video().bells++; return;
    case 8: if (col > 0) --col; break;
    case 13: col = 0; break;
    case 10: ++row; break;
    default:
        m_.mem().wr8(base + uint32_t(row * cols + col) * 2, ch);
        if (++col >= cols) { col = 0; ++row; }
        break;
    }
    if (row >= rows) {
        // Scroll with the attribute found at the cursor, as the BIOS does.
        uint8_t attr = m_.mem().rd8(base + uint32_t((rows - 1) * cols + col) * 2 + 1);
        scroll(true, 1, attr, 0, 0, uint8_t(rows - 1), uint8_t(cols - 1));
        row = rows - 1;
    }
    bda().set_cursor_pos(page, uint16_t((row << 8) | col));
    m_.note_activity();
}

void Bios::int10(Regs& r) {
    m_.charge(m_.costs().bios_call);
    uint16_t cols = bda().get16(BdaView::COLUMNS);
    uint8_t mode = bda().get8(BdaView::VIDEO_MODE) & 0x7F;
    auto page_base = [&](uint8_t page) {
        return Memory::linear(mode == 7 ? 0xB000 : 0xB800, uint16_t((page & 7) * bda().get16(BdaView::PAGE_BYTES)));
    };
    auto cursor_of = [&](uint8_t page) { return bda().cursor_pos(page & 7); };
    switch (r.ah) {
    case 0x00: set_mode(r.al); break;
    case 0x01: bda().set8(BdaView::CURSOR_END, r.cl); bda().set8(BdaView::CURSOR_START, r.ch); break;
    case 0x02: bda().set_cursor_pos(r.bh & 7, uint16_t((r.dh << 8) | r.dl)); break;
    case 0x03: {
        uint16_t p = cursor_of(r.bh);
        r.dh = uint8_t(p >> 8);
        r.dl = uint8_t(p);
        r.cl = bda().get8(BdaView::CURSOR_END);
        r.ch = bda().get8(BdaView::CURSOR_START);
        break;
    }
    case 0x05: bda().set8(BdaView::ACTIVE_PAGE, r.al & 7); break;
    case 0x06: scroll(true, r.al, r.bh, r.ch, r.cl, r.dh, r.dl); break;
    case 0x07: scroll(false, r.al, r.bh, r.ch, r.cl, r.dh, r.dl); break;
    case 0x08: {
        uint16_t p = cursor_of(r.bh);
        uint32_t at = page_base(r.bh) + uint32_t((p >> 8) * cols + (p & 0xFF)) * 2;
        r.al = m_.mem().rd8(at);
        r.ah = m_.mem().rd8(at + 1);
        break;
    }
    case 0x09:
    case 0x0A: {
        uint16_t p = cursor_of(r.bh);
        uint32_t at = page_base(r.bh) + uint32_t((p >> 8) * cols + (p & 0xFF)) * 2;
        // Past the last cell the characters go on into the memory beyond
        // the screen, as far as the adapter has any.
        uint32_t end = Memory::linear(mode == 7 ? 0xB000 : 0xB800, 0) + (mode == 7 ? 0x1000 : 0x4000);
        for (uint16_t i = 0; i < r.cx && at < end; ++i, at += 2) {
            m_.mem().wr8(at, r.al);
            if (r.ah == 0x09) m_.mem().wr8(at + 1, r.bl);
        }
        m_.note_activity();
        break;
    }
    case 0x0B:
        if (r.bh == 0) m_.video().set_border(r.bl);
        break;
    case 0x0E: teletype(r.al, r.bh, r.bl); break;
    case 0x0F:
        r.al = bda().get8(BdaView::VIDEO_MODE);
        r.ah = uint8_t(cols);
        r.bh = bda().get8(BdaView::ACTIVE_PAGE);
        break;
    default: break;  // no EGA/VGA services: callers see an MDA/CGA
    }
}

// ---- int 11h, 12h, 13h, 14h, 16h -----------------------------------------

void Bios::int11(Regs& r) {
    m_.charge(m_.costs().bios_call);
    r.ax = bda().get16(BdaView::EQUIPMENT);
}

void Bios::int12(Regs& r) {
    m_.charge(m_.costs().bios_call);
    r.ax = bda().get16(BdaView::MEMORY_KB);
}

void Bios::int13(Regs& r) {
    m_.charge(m_.costs().bios_call);
    ++disk_calls_;
    uint8_t status = 0;
    if (disk_plan_.count > 0) {
        --disk_plan_.count;
        status = disk_plan_.status;
        if (disk_plan_.duration > 0) {
            m_.set_if(true);  // the BIOS waits for the controller with interrupts on
            m_.idle_until(m_.now() + disk_plan_.duration);
        }
    }
    r.ah = status;
    r.set_cf(status != 0);
}

void Bios::int14(Regs& r) {
    // Replaced by the COM ports when they are installed; without them every
    // port times out.
    m_.charge(m_.costs().bios_call);
    r.ah = 0x80;
}

bool Bios::key_compatible(uint16_t raw, uint16_t& key) {
    uint8_t sc = uint8_t(raw >> 8), ch = uint8_t(raw);
    key = raw;
    if (sc == GREY) {  // grey Enter and grey /: back to the main keys' scan codes
        key = uint16_t(((ch == 0x0D || ch == 0x0A) ? 0x1C00 : 0x3500) | ch);
        return true;
    }
    if (sc > LAST_COMPATIBLE_SCAN) return false;
    if (ch == FILL_IN) return sc == 0;  // 00F0h is Alt + keypad 240
    if (ch == GREY && sc != 0) key = uint16_t(sc << 8);
    return true;
}

uint16_t Bios::key_enhanced(uint16_t raw) {
    if (uint8_t(raw) == FILL_IN && (raw >> 8) != 0) return uint16_t(raw & 0xFF00);
    return raw;
}

bool Bios::key_compatible_peek(uint16_t& key) {
    while (key_available()) {
        if (key_compatible(key_peek(), key)) return true;
        key_pop();  // a keystroke only the enhanced functions read: gone for good
    }
    return false;
}

void Bios::int16(Regs& r) {
    m_.charge(m_.costs().bios_call);
    uint16_t key = 0;
    switch (r.ah) {
    case 0x00:
        m_.set_if(true);
        while (!key_compatible_peek(key)) m_.idle_next();
        key_pop();
        r.ax = key;
        break;
    case 0x10:
        m_.set_if(true);
        while (!key_available()) m_.idle_next();
        r.ax = key_enhanced(key_pop());
        break;
    case 0x01:
    case 0x11:
        m_.set_if(true);
        if (r.ah == 0x01 ? key_compatible_peek(key) : key_available()) {
            r.ax = r.ah == 0x01 ? key : key_enhanced(key_peek());
            r.set_zf(false);
        } else {
            r.set_zf(true);
            m_.poll_hint();
        }
        break;
    case 0x02:
        r.al = bda().get8(BdaView::KBD_FLAGS);
        break;
    case 0x12: {
        // AL the shift byte; AH which of the two Ctrl and Alt keys are down,
        // and the locks and SysReq held.
        uint8_t f2 = bda().get8(BdaView::KBD_FLAGS2), f3 = bda().get8(BdaView::KBD_FLAGS3);
        r.al = bda().get8(BdaView::KBD_FLAGS);
        r.ah = uint8_t((f2 & (KF2_LCTRL | KF2_LALT)) | (f3 & (KF3_RCTRL | KF3_RALT)) |
                       (f2 & (KF2_SCROLL_DOWN | KF2_NUM_DOWN | KF2_CAPS_DOWN)) |
                       ((f2 & KF2_SYSREQ_DOWN) ? 0x80 : 0));
        break;
    }
    case 0x05:  // store a key value in the buffer
        r.al = key_push(r.cx) ? 0 : 1;
        break;
    default: break;
    }
}

// ---- int 1Ah: time of day -------------------------------------------------

void Bios::int1a(Regs& r) {
    m_.charge(m_.costs().bios_call);
    switch (r.ah) {
    case 0x00: {
        uint32_t t = bda().ticks();
        r.cx = uint16_t(t >> 16);
        r.dx = uint16_t(t);
        // Reading the count clears the midnight flag: whoever reads it owns
        // the day's rollover.
        r.al = bda().get8(BdaView::MIDNIGHT);
        bda().set8(BdaView::MIDNIGHT, 0);
        break;
    }
    case 0x01:
        bda().set_ticks(uint32_t(r.cx) << 16 | r.dx);
        bda().set8(BdaView::MIDNIGHT, 0);
        break;
    default:
        r.set_cf(true);  // no real-time clock here
        break;
    }
}

}  // namespace pc
