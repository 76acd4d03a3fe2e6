// DOS start-up (its data segment, the first process, its vectors) and the
// int 21h dispatcher with the small functions.
#include "platform/dos/dos.h"

#include "platform/dos/cmdline.h"

#include <cstring>

#include "platform/bios.h"
#include "platform/dos/host_folder.h"
#include "platform/dos/open_file.h"

namespace pc {

using namespace dos;

namespace {

// Days since 1980-01-01 of a calendar date.
int32_t days_since_1980(int y, int m, int d) {
    // The year is counted from March, so that the leap day falls at its end and the month lengths
    // follow one formula. January and February belong to the year before. The day counts start far
    // back, but only their difference is used: 1980-01-01 counts as 723120.
    auto civil = [](int y, int m, int d) {
        y -= m <= 2;
        int era = (y >= 0 ? y : y - 399) / 400;
        int yoe = y - era * 400;
        int doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
        int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
        return era * 146097 + doe;
    };
    return civil(y, m, d) - civil(1980, 1, 1);
}

// The inverse of the count above. Day 0 gives z = 723120, era 4, day 138732 of the era, year 379
// of it and day 306 of a year that starts in March, which comes back as 1980-01-01.
void civil_from_days(int32_t days, int& y, int& m, int& d) {
    int32_t z = days + 3652 + 719468;  // 1980-01-01 is day 3652 after 1970-01-01
    // An era is 400 years, or 146097 days; the negative branch makes the division round down
    // instead of towards zero.
    int32_t era = (z >= 0 ? z : z - 146096) / 146097;
    int32_t doe = z - era * 146097;
    // The leap days are taken out before dividing by 365; otherwise the last days of a long run of
    // years would land in the next one.
    int32_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    int32_t yy = yoe + era * 400;
    int32_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    int32_t mp = (5 * doy + 2) / 153;
    d = int(doy - (153 * mp + 2) / 5 + 1);
    m = int(mp < 10 ? mp + 3 : mp - 9);
    // January and February go back to the calendar year they were moved out of.
    y = int(yy + (m <= 2));
}

// Writes the link, the attribute word and the name of a device header. Bytes 6 to 9 are not
// touched and keep what the segment was filled with. The name is padded with spaces to eight
// characters and has no ending zero.
void write_device(Memory& mem, uint16_t at, FarPtr next, uint16_t attr, const char* name) {
    mem.wr16(DOS_SEG, at, next.off);
    mem.wr16(DOS_SEG, uint16_t(at + 2), next.seg);
    mem.wr16(DOS_SEG, uint16_t(at + 4), attr);
    for (int i = 0; i < 8; ++i) {
        size_t len = std::strlen(name);
        mem.wr8(DOS_SEG, uint16_t(at + 10 + i), uint8_t(size_t(i) < len ? name[i] : ' '));
    }
}

}  // namespace

// The order matters: build_root() writes top_ into the PSP and the last memory block, and counts
// references in sft_, so both must be set before it runs.
Dos::Dos(Machine& m, Config cfg) : m_(m), cfg_(std::move(cfg)) {
    // A kilobyte is 64 paragraphs, so 640 KB gives A000h, which is also the upper limit. The
    // product is held in 32 bits because 1024 KB would give 10000h and turn into 0 in 16 bits
    // before the limit is applied.
    uint32_t top = uint32_t(m_.config().memory_kb) * 64;
    top_ = uint16_t(std::min<uint32_t>(top, 0xA000));
    drive_ = std::make_unique<HostFolder>(cfg_.drive_c);
    sft_.resize(SFT_SIZE);
    sft_[SFT_AUX].kind = OpenFile::aux;
    sft_[SFT_CON].kind = OpenFile::con;
    sft_[SFT_PRN].kind = OpenFile::prn;
    day_number_ = days_since_1980(cfg_.year, cfg_.month, cfg_.day);
    build_data_segment();
    build_root();
    bind_entries();
}

// Defined here because dos.h only forward-declares HostFolder and OpenFile, and destroying the
// members that hold them needs the full types.
Dos::~Dos() = default;

Dos& Dos::install(Machine& m, Config cfg) {
    return m.attach(std::make_unique<Dos>(m, std::move(cfg)));
}

uint16_t Dos::data_segment() { return DOS_SEG; }
FarPtr Dos::indos_address() { return FarPtr{SDA_INDOS, DOS_SEG}; }
FarPtr Dos::critical_error_address() { return FarPtr{SDA_CRITICAL, DOS_SEG}; }
FarPtr Dos::list_of_lists() { return FarPtr{SYSVARS, DOS_SEG}; }

uint8_t Dos::indos() const { return m_.mem().rd8(DOS_SEG, SDA_INDOS); }
bool Dos::break_checking() const { return m_.mem().rd8(DOS_SEG, SDA_BREAK) != 0; }

uint16_t Dos::current_psp() const { return m_.mem().rd16(DOS_SEG, SDA_CUR_PSP); }

// current_psp() reads only the first of these words. Both must change together, or guest code that
// looks at the other would see a different process.
void Dos::set_current_psp(uint16_t psp) {
    m_.mem().wr16(DOS_SEG, SDA_CUR_PSP, psp);
    m_.mem().wr16(DOS_SEG, OWNER_PSP, psp);
}

FarPtr Dos::dta() const {
    const Memory& mem = m_.mem();
    return FarPtr{mem.rd16(DOS_SEG, SDA_DTA), mem.rd16(DOS_SEG, SDA_DTA + 2)};
}

void Dos::set_dta(FarPtr p) {
    m_.mem().wr16(DOS_SEG, SDA_DTA, p.off);
    m_.mem().wr16(DOS_SEG, SDA_DTA + 2, p.seg);
}

void Dos::build_data_segment() {
    Memory& mem = m_.mem();
    uint32_t size = uint32_t(FIRST_MCB - DOS_SEG) * 16;
    mem.fill(Memory::linear(DOS_SEG, 0), 0, size);
    // This fill has to follow the zeroing, which covers the same bytes.
    mem.fill(Memory::linear(DOS_SEG, 0), 0xCF, ENTRY_AREA_END);  // IRET under every entry point
    mem.wr16(DOS_SEG, SYSVARS_FIRST_MCB, FIRST_MCB);
    mem.wr8(DOS_SEG, SYSVARS + 0x20, 1);  // block devices
    mem.wr8(DOS_SEG, SYSVARS + 0x21, 5);  // LASTDRIVE=E
    // The headers form a chain from NUL to CON to the disk, where FFFF:FFFF ends it. Bit 15 of the
    // attribute marks a character device; the disk is a block device, so its name field starts
    // with a unit count instead.
    write_device(mem, SYSVARS_NUL, FarPtr{DEV_CON, DOS_SEG}, 0x8004, "NUL");
    write_device(mem, DEV_CON, FarPtr{DEV_DISK, DOS_SEG}, 0x8013, "CON");
    write_device(mem, DEV_DISK, FarPtr{0xFFFF, 0xFFFF}, 0x0000, "\1");
    mem.wr8(DOS_SEG, DEV_DISK + 10, 1);  // one unit
    // Drives count from A: = 0, so 2 is C:, the same answer function 19h gives.
    mem.wr8(DOS_SEG, SDA_CUR_DRIVE, 2);
    mem.wr8(DOS_SEG, SDA_BREAK, 0);
    // These write into the segment cleared above, so they must stay after the fills.
    set_current_psp(ROOT_PSP);
    set_dta(FarPtr{PspView::TAIL, ROOT_PSP});
}

void Dos::build_root() {
    Memory& mem = m_.mem();
    McbView{mem, uint16_t(ROOT_ENV - 1)}.set('M', ROOT_PSP, ROOT_ENV_PARAS);
    static const char env[] = "COMSPEC=C:\\COMMAND.COM\0PATH=C:\\\0";
    mem.fill(Memory::linear(ROOT_ENV, 0), 0, ROOT_ENV_PARAS * 16);
    mem.write_block(Memory::linear(ROOT_ENV, 0), env, sizeof env);  // ends in two zeros

    McbView{mem, uint16_t(ROOT_PSP - 1)}.set('M', ROOT_PSP, ROOT_PSP_PARAS);
    build_psp(ROOT_PSP, top_, ROOT_PSP, ROOT_ENV,
              {FarPtr{ENTRY_INT22, DOS_SEG}, FarPtr{ENTRY_INT23, DOS_SEG}, FarPtr{ENTRY_INT24, DOS_SEG}});
    static const uint8_t jft[] = {SFT_CON, SFT_CON, SFT_CON, SFT_AUX, SFT_PRN};
    mem.write_block(Memory::linear(ROOT_PSP, PspView::JFT), jft, sizeof jft);
    sft_[SFT_CON].refs = 3;
    sft_[SFT_AUX].refs = 1;
    sft_[SFT_PRN].refs = 1;

    uint16_t free_mcb = uint16_t(ROOT_PSP + ROOT_PSP_PARAS);
    McbView{mem, free_mcb}.set('Z', 0, uint16_t(top_ - free_mcb - 1));
}

void Dos::build_psp(uint16_t psp, uint16_t top, uint16_t parent, uint16_t env, const std::array<FarPtr, 3>& exits) {
    Memory& mem = m_.mem();
    mem.fill(Memory::linear(psp, 0), 0, PSP_PARAS * 16);
    mem.wr8(psp, 0x00, 0xCD);  // INT 20h
    mem.wr8(psp, 0x01, 0x20);
    mem.wr16(psp, PspView::TOP, top);
    mem.wr8(psp, PspView::CALL5, 0x9A);  // CALL FAR into DOS
    mem.wr16(psp, PspView::CALL5 + 1, ENTRY_CALL5);
    mem.wr16(psp, PspView::CALL5 + 3, DOS_SEG);
    PspView pv{mem, psp};
    pv.set_saved_vector(PspView::INT22, exits[0]);
    pv.set_saved_vector(PspView::INT23, exits[1]);
    pv.set_saved_vector(PspView::INT24, exits[2]);
    mem.wr16(psp, PspView::PARENT, parent);
    mem.fill(Memory::linear(psp, PspView::JFT), JFT_CLOSED, JFT_SIZE);
    mem.wr16(psp, PspView::ENV, env);
    mem.wr16(psp, PspView::JFT_COUNT, JFT_SIZE);
    mem.wr16(psp, PspView::JFT_PTR, PspView::JFT);
    mem.wr16(psp, PspView::JFT_PTR + 2, psp);
    mem.wr32(Memory::linear(psp, PspView::PREV_PSP), 0xFFFFFFFF);
    mem.wr8(psp, PspView::CALL21, 0xCD);  // INT 21h, RETF
    mem.wr8(psp, PspView::CALL21 + 1, 0x21);
    mem.wr8(psp, PspView::CALL21 + 2, 0xCB);
    mem.wr8(psp, PspView::TAIL + 1, '\r');  // an empty command tail
}

// Each handler is bound to an address in the DOS segment, and the vector is then pointed at it.
// The two are separate, so a program can hook the vector and still pass calls on to the old
// address.
void Dos::bind_entries() {
    auto entry = [&](uint8_t vec, uint16_t off, Handler h, const char* name) {
        FarPtr at{off, DOS_SEG};
        m_.bind(at, std::move(h), name);
        // Vector 0 stands for "bind the address only", as the shared IRET entry needs; interrupt 0
        // cannot be set through this helper.
        if (vec) m_.set_vector(vec, at);
    };
    entry(0x20, ENTRY_INT20, [this](Regs&) { terminate(0, EXIT_NORMAL); }, "DOS int 20h terminate");
    entry(0x21, ENTRY_INT21, [this](Regs& r) { int21(r); }, "DOS int 21h");
    // Nothing to do here: control returns to the parent by unwinding to exec_program(), not
    // through this vector.
    entry(0x22, ENTRY_INT22, [](Regs&) {}, "DOS exec return");
    // Ctrl-Break ends the running program; with none running (code on the
    // machine outside any exec) there is nothing to end and the call goes on.
    entry(0x23, ENTRY_INT23, [this](Regs&) {
        if (!running_.empty()) terminate(0, EXIT_BREAK);
    }, "DOS default Ctrl-Break");
    // With no shell to ask the user, a critical error fails the function.
    entry(0x24, ENTRY_INT24, [](Regs& r) { r.al = 3; }, "DOS default critical error");
    auto no_disk = [](Regs& r) {
        r.ax = 0x0202;  // drive not ready: there is no sector-level access to drive C:
        r.set_cf(true);
    };
    entry(0x25, ENTRY_INT25, no_disk, "DOS int 25h");
    entry(0x26, ENTRY_INT26, no_disk, "DOS int 26h");
    // DX is a size in bytes, rounded up to paragraphs: 0101h keeps 11h. The sum needs 32 bits,
    // since FFFFh + 15 would wrap to a tiny size; this way it gives 1000h.
    entry(0x27, ENTRY_INT27,
          [this](Regs& r) { terminate(0, EXIT_RESIDENT, uint16_t((uint32_t(r.dx) + 15) >> 4)); },
          "DOS int 27h stay resident");
    entry(0x28, ENTRY_INT28, [](Regs&) {}, "DOS idle");
    // The raw output is used, so a tab is not expanded to spaces here.
    entry(0x29, ENTRY_INT29, [this](Regs& r) { con_out_raw(r.al); }, "DOS fast console output");
    entry(0x2F, ENTRY_INT2F, [this](Regs& r) { int2f(r); }, "DOS multiplex");
    entry(0, ENTRY_IRET, [](Regs&) {}, "DOS IRET");
    for (uint8_t v = 0x2A; v <= 0x2E; ++v) m_.set_vector(v, FarPtr{ENTRY_IRET, DOS_SEG});
}

void Dos::int2f(Regs&) {
    // Nothing is installed behind the multiplexer: every installation check
    // (AL = 0) keeps AL = 0, "not installed".
}

// The BIOS sets its midnight flag when the tick count passes a day; DOS
// takes it into its date on the next date or time call.
void Dos::roll_date() {
    BdaView bda{m_.mem()};
    if (uint8_t roll = bda.get8(BdaView::MIDNIGHT)) {
        day_number_ += roll;
        bda.set8(BdaView::MIDNIGHT, 0);
    }
}

void Dos::fn_date(Regs& r) {
    roll_date();
    int y, mo, d;
    civil_from_days(day_number_, y, mo, d);
    r.cx = uint16_t(y);
    r.dh = uint8_t(mo);
    r.dl = uint8_t(d);
    r.al = uint8_t((day_number_ + 2) % 7);  // 1980-01-01 was a Tuesday
}

void Dos::fn_time(Regs& r) {
    roll_date();
    uint64_t ticks = BdaView{m_.mem()}.ticks();
    uint64_t cs = ticks * 65536 * 100 / 1193182;  // hundredths since midnight
    r.ch = uint8_t(cs / 360000 % 24);
    r.cl = uint8_t(cs / 6000 % 60);
    r.dh = uint8_t(cs / 100 % 60);
    r.dl = uint8_t(cs % 100);
}

// Parse a file name (DS:SI) into an FCB (ES:DI). AL bit 0: pass over leading
// separators; bits 1-3: keep the FCB's drive, name, extension when the text
// gives none. Returns AL 01h when the result holds wildcards, and SI past
// the name.
void Dos::fn_parse_name(Regs& r) {
    Memory& mem = m_.mem();
    std::string text;
    // The text is cut at 128 characters, and the ending CR or zero is passed on to the parser with
    // it.
    for (uint16_t i = 0; i < 128; ++i) {
        char c = char(mem.rd8(r.ds, uint16_t(r.si + i)));
        text += c;
        if (c == '\r' || c == 0) break;
    }
    dos::FcbName fcb;
    dos::FcbParse got = dos::fcb_parse_name(text, r.al & 0x01, fcb);
    // Copies one part of the parsed result into the guest's FCB: byte 0 is the drive, 1 to 8 the
    // name, 9 to 11 the extension. A kept part stays as the caller had it.
    auto put = [&](size_t from, size_t count, bool keep) {
        if (keep) return;
        for (size_t i = from; i < from + count; ++i) mem.wr8(r.es, uint16_t(r.di + i), fcb[i]);
    };
    put(0, 1, (r.al & 0x02) && !got.drive);
    put(1, 8, (r.al & 0x04) && !got.name);
    put(9, 3, (r.al & 0x08) && !got.extension);
    bool wild = false;
    // Read back from guest memory rather than from the parsed result, so that a '?' in a part that
    // was kept counts too.
    for (uint16_t i = 1; i < 12; ++i) wild = wild || mem.rd8(r.es, uint16_t(r.di + i)) == '?';
    r.si = uint16_t(r.si + got.used);
    r.al = wild ? 0x01 : 0x00;
}

void Dos::set_error(Regs& r, int e) {
    r.ax = uint16_t(e);
    r.set_cf(true);
    m_.mem().wr16(DOS_SEG, SDA_ERR_CODE, uint16_t(e));
}

void Dos::int21(Regs& r) {
    Memory& mem = m_.mem();
    const uint8_t fn = r.ah;
    // These only read or set DOS's own state and are safe at any time, so
    // they leave InDOS alone (resident programs use them from interrupts).
    const bool quiet = fn == 0x33 || fn == 0x34 || fn == 0x50 || fn == 0x51 || fn == 0x62;
    m_.set_if(true);  // DOS runs with interrupts enabled
    if (!quiet) mem.wr8(DOS_SEG, SDA_INDOS, uint8_t(mem.rd8(DOS_SEG, SDA_INDOS) + 1));
    m_.charge(m_.costs().dos_call);
    if (!quiet && fn > 0x0C && break_checking()) check_break(r);

    switch (fn) {
    case 0x00: terminate(0, EXIT_NORMAL);
    case 0x01: case 0x02: case 0x06: case 0x07: case 0x08:
    case 0x09: case 0x0A: case 0x0B: case 0x0C:
        fn_console(r);
        break;
    case 0x0D: break;  // disk reset: nothing is cached
    case 0x0E: r.al = 5; break;  // select disk: C: stays; LASTDRIVE=E
    case 0x19: r.al = 2; break;  // current drive C:
    case 0x1A: set_dta(FarPtr{r.dx, r.ds}); break;
    case 0x25: m_.set_vector(r.al, FarPtr{r.dx, r.ds}); break;
    case 0x2A: fn_date(r); break;
    case 0x2C: fn_time(r); break;
    case 0x2B: case 0x2D: r.al = 0xFF; break;  // the clock is not settable from the guest
    case 0x29: fn_parse_name(r); break;
    case 0x2F: {
        FarPtr d = dta();
        r.es = d.seg;
        r.bx = d.off;
        break;
    }
    case 0x30:
        r.al = 3;
        r.ah = 30;
        r.bx = 0;
        r.cx = 0;
        break;
    case 0x31: terminate(r.al, EXIT_RESIDENT, r.dx);
    case 0x33:
        if (r.al == 0) r.dl = mem.rd8(DOS_SEG, SDA_BREAK);
        else if (r.al == 1) mem.wr8(DOS_SEG, SDA_BREAK, r.dl ? 1 : 0);
        else if (r.al == 5) r.dl = 3;  // booted from C:
        else r.al = 0xFF;
        break;
    case 0x34:
        r.es = DOS_SEG;
        r.bx = SDA_INDOS;
        break;
    case 0x35: {
        FarPtr v = m_.vector(r.al);
        r.es = v.seg;
        r.bx = v.off;
        break;
    }
    case 0x3C: case 0x3D: case 0x3E: case 0x3F: case 0x40: case 0x41: case 0x42:
    case 0x43: case 0x44: case 0x47: case 0x4E: case 0x4F: case 0x5B:
        fn_file(r);
        break;
    case 0x48: case 0x49: case 0x4A: fn_memory(r); break;
    case 0x4B: fn_exec(r); break;
    case 0x4C: terminate(r.al, EXIT_NORMAL);
    case 0x4D:
        // The return code can be read once; DOS clears it afterwards.
        r.ax = mem.rd16(DOS_SEG, SDA_RETURN_CODE);
        mem.wr16(DOS_SEG, SDA_RETURN_CODE, 0);
        r.set_cf(false);
        break;
    case 0x50: set_current_psp(r.bx); break;
    case 0x51:
    case 0x62: r.bx = current_psp(); break;
    case 0x52:
        r.es = DOS_SEG;
        r.bx = SYSVARS;
        break;
    case 0x59:
        r.ax = mem.rd16(DOS_SEG, SDA_ERR_CODE);
        r.bh = 1;  // class: out of resource / other
        r.bl = 4;  // action: abort
        r.ch = 1;  // locus: unknown
        break;
    default: set_error(r, ERR_FUNCTION); break;
    }
    if (!quiet) {
        uint8_t v = mem.rd8(DOS_SEG, SDA_INDOS);
        mem.wr8(DOS_SEG, SDA_INDOS, v ? uint8_t(v - 1) : 0);
    }
}

}  // namespace pc
