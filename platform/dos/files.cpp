// Handles and files on drive C:, and the critical-error path of the disk
// transfers behind them.
//
// Every file operation that would touch the disk first makes one transfer
// through int 13h, so resident programs see disk activity and a failing
// transfer reaches int 24h. Only when that has gone through (or the handler
// said ignore) does the host file change, so an aborted or failed operation
// never loses or cuts anything.
#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/dos/dos.h"
#include "platform/dos/open_file.h"

namespace pc {

using namespace dos;

namespace {

// Turns the status int 13h left in AH into the code int 24h expects in DI. The direction matters
// only for a status without a case of its own, which becomes a write or a read fault.
uint8_t critical_code(bool write, uint8_t bios_status) {
    switch (bios_status) {
    case 0x03: return 0x00;  // write-protected
    case 0x01: return 0x03;  // unknown command
    case 0x80: return 0x02;  // drive not ready
    case 0x10: return 0x04;  // data error (CRC)
    case 0x40: return 0x06;  // seek error
    case 0x04: return 0x08;  // sector not found
    case 0x20: return 0x0C;  // general failure
    default: return write ? 0x0A : 0x0B;  // write fault / read fault
    }
}

// Packs a host time, taken as UTC, into the two DOS words. 2024-03-15 13:45:30 gives date (44 <<
// 9) | (3 << 5) | 15 = 0x586F and time (13 << 11) | (45 << 5) | 15 = 0x6DAF; seconds are halved,
// so odd ones round down.
void dos_datetime(int64_t mtime, uint16_t& date, uint16_t& time) {
    std::time_t t = std::time_t(mtime);
    std::tm tm{};
    gmtime_r(&t, &tm);
    // DOS dates start in 1980 and the year field has no sign, so anything earlier becomes
    // 1980-01-01 00:00.
    if (tm.tm_year < 80) {
        date = (1 << 5) | 1;
        time = 0;
        return;
    }
    date = uint16_t(((tm.tm_year - 80) << 9) | ((tm.tm_mon + 1) << 5) | tm.tm_mday);
    time = uint16_t((tm.tm_hour << 11) | (tm.tm_min << 5) | (tm.tm_sec / 2));
}

// The search state kept in the reserved bytes of the DTA between 4Eh and 4Fh.
constexpr uint8_t SEARCH_MAGIC = 0xC5;
// Highest position a write may reach. Seeks are not held to it; the write function checks it
// instead.
constexpr uint32_t MAX_POS = 0x7FFFFFFF;

}  // namespace

// Reads at most max bytes, and the terminating zero must be among them: with max 128 the longest
// accepted string has 127 characters. Without a zero the bytes read so far are still returned, so
// a caller that cares must look at terminated.
std::string Dos::read_asciiz(uint16_t seg, uint16_t off, size_t max, bool* terminated) const {
    std::string s;
    const Memory& mem = m_.mem();
    if (terminated) *terminated = false;
    for (size_t i = 0; i < max; ++i) {
        // The cast wraps the offset within the segment, as a 16-bit pointer would.
        uint8_t c = mem.rd8(seg, uint16_t(off + i));
        if (c == 0) {
            if (terminated) *terminated = true;
            break;
        }
        s += char(c);
    }
    return s;
}

// Counts open files once each, however many handles share them; device entries are left out.
size_t Dos::open_files() const {
    size_t n = 0;
    for (auto& f : sft_)
        if (f.kind == OpenFile::file) ++n;
    return n;
}

// ---- critical errors ---------------------------------------------------------

int Dos::critical_error(bool write, uint8_t bios_status) {
    // Reports a failed transfer to the guest's int 24h handler and returns its answer from AL: 0
    // ignore, 1 retry, 2 abort, 3 fail. The caller acts on it.
    Memory& mem = m_.mem();
    Regs r;
    // Disk error on drive C:, data area, fail, retry and ignore allowed.
    r.ah = uint8_t((write ? 0x01 : 0x00) | (3 << 1) | 0x08 | 0x10 | 0x20);
    // Drive number counted from 0, so 2 is C:.
    r.al = 2;
    r.di = critical_code(write, bios_status);
    r.bp = DOS_SEG;
    r.si = DEV_DISK;
    mem.wr8(DOS_SEG, SDA_ERR_DRIVE, 2);
    // The extended error codes for disk errors run parallel to the int 24h codes from 0x13 up:
    // write-protected, code 0, is stored as 0x13.
    mem.wr16(DOS_SEG, SDA_ERR_CODE, uint16_t(r.di + 0x13));
    // While int 24h runs, the critical-error flag is set and InDOS is not.
    uint8_t saved = mem.rd8(DOS_SEG, SDA_INDOS);
    mem.wr8(DOS_SEG, SDA_CRITICAL, 1);
    // Takes off one level only, so a nested call still shows as busy; the test for zero keeps the
    // byte from wrapping to 255.
    mem.wr8(DOS_SEG, SDA_INDOS, saved ? uint8_t(saved - 1) : 0);
    m_.int86(0x24, r);
    // Both flags are put back after the handler returns, because the file function that caused the
    // error is still running.
    mem.wr8(DOS_SEG, SDA_INDOS, saved);
    mem.wr8(DOS_SEG, SDA_CRITICAL, 0);
    // An answer outside 0 to 3 counts as fail, so a handler that leaves rubbish in AL cannot start
    // an endless retry.
    return r.al <= 3 ? r.al : 3;
}

// Makes the one-sector transfer that stands for a file operation's disk activity. A nonzero result
// means the caller must stop before it changes the host file.
int Dos::disk_access(bool write) {
    for (;;) {
        // The registers are built anew on each pass, since the interrupt hands its results back in
        // them and a retry must ask for the same sector again.
        Regs r;
        r.ah = write ? 0x03 : 0x02;
        r.al = 1;
        r.cx = 1;
        r.dx = 0x0080;
        r.es = DOS_SEG;
        r.bx = SECTOR_BUF;
        m_.int86(0x13, r);
        if (!r.cf()) return ERR_NONE;
        switch (critical_error(write, r.ah)) {
        case 0: return ERR_NONE;  // ignore: carry on as if it had worked
        case 1: continue;         // retry
        case 2:
            if (running_.empty()) return ERR_FAIL_24;  // nothing to abort
            terminate(0, EXIT_CRITICAL);
        default: return ERR_FAIL_24;
        }
    }
}

// ---- handles -----------------------------------------------------------------

int Dos::sft_for_handle(uint16_t handle) const {
    const Memory& mem = m_.mem();
    uint16_t psp = current_psp();
    uint16_t count = mem.rd16(psp, PspView::JFT_COUNT);
    if (handle >= count) return -1;
    // The table is found through the far pointer in the PSP, not at a fixed place, so a program
    // may have moved or enlarged it.
    FarPtr jft{mem.rd16(psp, PspView::JFT_PTR), mem.rd16(psp, PspView::JFT_PTR + 2)};
    uint8_t idx = mem.rd8(jft.seg, uint16_t(jft.off + handle));
    if (idx == JFT_CLOSED || idx >= sft_.size() || sft_[idx].kind == OpenFile::none) return -1;
    return idx;
}

// Takes the lowest free handle of the current program. A negative sft_index only asks whether
// there is one: nothing is stored and no reference is counted.
int Dos::alloc_handle(int sft_index, uint16_t& handle) {
    Memory& mem = m_.mem();
    uint16_t psp = current_psp();
    uint16_t count = mem.rd16(psp, PspView::JFT_COUNT);
    FarPtr jft{mem.rd16(psp, PspView::JFT_PTR), mem.rd16(psp, PspView::JFT_PTR + 2)};
    for (uint16_t h = 0; h < count && h < 255; ++h) {
        if (mem.rd8(jft.seg, uint16_t(jft.off + h)) != JFT_CLOSED) continue;
        if (sft_index >= 0) {
            mem.wr8(jft.seg, uint16_t(jft.off + h), uint8_t(sft_index));
            sft_[size_t(sft_index)].refs++;
        }
        handle = h;
        return ERR_NONE;
    }
    return ERR_TOO_MANY;
}

// Frees the slot in the given program's table, then drops one reference. The host descriptor is
// closed only when the last handle goes, as parent and child may share an entry. Device entries
// stay in place even with no references left.
void Dos::close_handle(uint16_t psp, uint16_t handle) {
    Memory& mem = m_.mem();
    uint16_t count = mem.rd16(psp, PspView::JFT_COUNT);
    if (handle >= count) return;
    FarPtr jft{mem.rd16(psp, PspView::JFT_PTR), mem.rd16(psp, PspView::JFT_PTR + 2)};
    uint8_t idx = mem.rd8(jft.seg, uint16_t(jft.off + handle));
    mem.wr8(jft.seg, uint16_t(jft.off + handle), JFT_CLOSED);
    if (idx >= sft_.size()) return;
    OpenFile& f = sft_[idx];
    if (f.refs > 0) --f.refs;
    if (f.kind == OpenFile::file && f.refs == 0) {
        f.fd.reset();
        f.kind = OpenFile::none;
        f.name.clear();
    }
}

void Dos::close_all(uint16_t psp) {
    uint16_t count = m_.mem().rd16(psp, PspView::JFT_COUNT);
    for (uint16_t h = 0; h < count && h < 255; ++h) close_handle(psp, h);
}

// Gives the child the parent's open handles under the same numbers. Both then point to one entry,
// so they share its position: a read by the child moves the parent's place too. Only the JFT_SIZE
// slots inside the child's PSP can be filled.
void Dos::inherit_handles(uint16_t parent, uint16_t child) {
    Memory& mem = m_.mem();
    uint16_t count = std::min<uint16_t>(mem.rd16(parent, PspView::JFT_COUNT), JFT_SIZE);
    FarPtr jft{mem.rd16(parent, PspView::JFT_PTR), mem.rd16(parent, PspView::JFT_PTR + 2)};
    for (uint16_t h = 0; h < count; ++h) {
        uint8_t idx = mem.rd8(jft.seg, uint16_t(jft.off + h));
        // A slot skipped here is not written, so the child's table must already hold its closed
        // marks.
        if (idx == JFT_CLOSED || idx >= sft_.size() || sft_[idx].kind == OpenFile::none) continue;
        mem.wr8(child, uint16_t(PspView::JFT + h), idx);
        sft_[idx].refs++;
    }
}

// ---- the file functions ----------------------------------------------------------

void Dos::fn_file(Regs& r) {
    Memory& mem = m_.mem();
    // Every failing path ends here: the code goes to AX with carry set, and into the data area as
    // the last error.
    auto fail = [&](int e) {
        r.ax = uint16_t(e);
        r.set_cf(true);
        mem.wr16(DOS_SEG, SDA_ERR_CODE, uint16_t(e));
    };
    // The guest path at DS:DX. One longer than DOS allows is refused whole,
    // never cut to a name that might mean another file.
    auto guest_lookup = [&](bool wildcards) {
        bool terminated = false;
        std::string path = read_asciiz(r.ds, r.dx, 128, &terminated);
        if (!terminated) {
            Lookup l;
            l.error = ERR_PATH;
            return l;
        }
        return drive_->lookup(path, wildcards);
    };
    // The search starts at 3, so the first three entries are never given to a file.
    auto free_sft = [&]() -> int {
        for (int i = 3; i < int(sft_.size()); ++i)
            if (sft_[size_t(i)].kind == OpenFile::none) return i;
        return -1;
    };
    // Opens (or creates) a regular host file without following links and
    // without blocking on anything that is not a plain file.
    auto open_host = [&](int dirfd, const std::string& host, int flags, mode_t mode, int& err) -> Fd {
        // O_NOFOLLOW makes a link as the last name an error, and O_NONBLOCK keeps the open of a
        // pipe from hanging before its type is known.
        Fd fd(::openat(dirfd, host.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, mode));
        if (!fd.valid()) {
            err = errno == ENOENT ? ERR_NOT_FOUND : errno == EEXIST ? ERR_EXISTS : ERR_ACCESS;
            return fd;
        }
        struct stat st{};
        // The type is checked on the open descriptor, not on the name, so the file tested is the
        // one that will be used.
        if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
            err = ERR_ACCESS;
            return Fd();
        }
        ::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK);
        err = ERR_NONE;
        return fd;
    };
    // Fills a free entry and gives it a handle. handle_room() must have succeeded first, as the
    // index from free_sft() is used unchecked. The references start at 0 because alloc_handle()
    // counts the first one.
    auto install = [&](Fd fd, uint8_t access, const std::string& name) {
        int idx = free_sft();
        OpenFile& f = sft_[size_t(idx)];
        f.kind = OpenFile::file;
        f.fd = std::move(fd);
        f.pos = 0;
        f.access = access;
        f.refs = 0;
        f.name = name;
        uint16_t h = 0;
        alloc_handle(idx, h);
        r.ax = h;
        r.set_cf(false);
    };
    // An open needs both a free entry in sft_ and a free slot in the program's table.
    auto handle_room = [&]() {
        uint16_t h;
        return free_sft() >= 0 && alloc_handle(-1, h) == ERR_NONE;
    };

    switch (r.ah) {
    case 0x3C:    // create or truncate
    case 0x5B: {  // create new
        Lookup l = guest_lookup(false);
        // Here "not found" means the last part is no valid 8.3 name, which for a create is a bad
        // path. A well-formed name that does not exist is no error: it comes back with an empty
        // entry.
        if (l.error) return fail(l.error == ERR_NOT_FOUND ? ERR_PATH : l.error);
        if (!l.has_name) return fail(ERR_PATH);
        if (r.cx & 0x18) return fail(ERR_ACCESS);  // volume labels and directories are not files
        if (l.entry) {
            if (r.ah == 0x5B) return fail(ERR_EXISTS);
            if (l.entry->kind != DirEntry::file || l.entry->readonly) return fail(ERR_ACCESS);
        }
        // Tested before the host file is touched, so running out of handles neither creates nor
        // truncates anything.
        if (!handle_room()) return fail(ERR_TOO_MANY);
        if (int e = disk_access(true)) return fail(e);
        // An existing file keeps its host spelling: creating README.TXT over a host file
        // readme.txt truncates that one instead of putting a second file beside it.
        std::string host = l.entry ? l.entry->host : name83_text(l.name);
        // O_EXCL lets the host refuse a file that appeared after the lookup; open_host() reports
        // that as ERR_EXISTS.
        int flags = O_RDWR | O_CREAT | (r.ah == 0x5B ? O_EXCL : O_TRUNC);
        int err = 0;
        // The read-only attribute becomes mode 0444, which binds later opens only; the handle made
        // here can still write.
        Fd fd = open_host(l.dir.get(), host, flags, (r.cx & 1) ? 0444 : 0666, err);
        if (!fd.valid()) return fail(err);
        return install(std::move(fd), 2, name83_text(l.name));
    }
    case 0x3D: {  // open
        // Only the access mode is kept and the sharing bits above it are dropped: AL = 0x42 opens
        // for reading and writing.
        uint8_t access = r.al & 7;
        if (access > 2) return fail(ERR_ACCESS_CODE);
        Lookup l = guest_lookup(false);
        if (l.error) return fail(l.error);
        if (!l.has_name) return fail(ERR_PATH);
        if (!l.entry) return fail(ERR_NOT_FOUND);
        if (l.entry->kind != DirEntry::file) return fail(ERR_ACCESS);
        if (l.entry->readonly && access != 0) return fail(ERR_ACCESS);
        if (!handle_room()) return fail(ERR_TOO_MANY);
        if (int e = disk_access(false)) return fail(e);
        int flags = access == 0 ? O_RDONLY : access == 1 ? O_WRONLY : O_RDWR;
        int err = 0;
        Fd fd = open_host(l.dir.get(), l.entry->host, flags, 0, err);
        if (!fd.valid()) return fail(err);
        return install(std::move(fd), access, name83_text(l.name));
    }
    case 0x3E: {  // close
        if (sft_for_handle(r.bx) < 0) return fail(ERR_HANDLE);
        close_handle(current_psp(), r.bx);
        r.set_cf(false);
        return;
    }
    case 0x3F: {  // read
        int idx = sft_for_handle(r.bx);
        if (idx < 0) return fail(ERR_HANDLE);
        OpenFile& f = sft_[size_t(idx)];
        if (f.access == 1) return fail(ERR_ACCESS);
        std::vector<uint8_t> buf(r.cx);
        size_t n = 0;
        if (f.kind == OpenFile::con) {
            n = con_read(buf.data(), buf.size(), r);
        } else if (f.kind == OpenFile::file && r.cx) {
            if (int e = disk_access(false)) return fail(e);
            // Reads at the entry's own position, not the host descriptor's. At end of file it
            // yields 0 bytes, which the guest sees as AX = 0 with carry clear.
            ssize_t k = ::pread(f.fd.get(), buf.data(), buf.size(), off_t(f.pos));
            if (k < 0) return fail(ERR_ACCESS);
            n = size_t(k);
            f.pos += uint32_t(n);
        }
        mem.write_block(Memory::linear(r.ds, r.dx), buf.data(), n);
        r.ax = uint16_t(n);
        r.set_cf(false);
        return;
    }
    case 0x40: {  // write
        int idx = sft_for_handle(r.bx);
        if (idx < 0) return fail(ERR_HANDLE);
        OpenFile& f = sft_[size_t(idx)];
        if (f.access == 0) return fail(ERR_ACCESS);
        std::vector<uint8_t> buf(r.cx);
        mem.read_block(Memory::linear(r.ds, r.dx), buf.data(), buf.size());
        if (f.kind == OpenFile::con) {
            for (uint8_t c : buf) con_out(c);
            check_break(r);
            r.ax = r.cx;
        } else if (f.kind == OpenFile::file) {
            if (int e = disk_access(true)) return fail(e);
            if (buf.empty()) {
                // A write of nothing sets the file's length to the position.
                if (::ftruncate(f.fd.get(), off_t(f.pos)) != 0) return fail(ERR_ACCESS);
                r.ax = 0;
            } else {
                // Cuts the write at MAX_POS: at position 0x7FFFFFFE a request for 10 bytes has
                // room for 1, and AX returns 1. The first test keeps the subtraction from wrapping
                // when a seek went beyond the limit.
                size_t room = f.pos >= MAX_POS ? 0 : std::min<size_t>(buf.size(), MAX_POS - f.pos);
                size_t done = 0;
                // The host may take fewer bytes than offered, so the rest is offered again until
                // all is written or nothing more goes.
                while (done < room) {
                    ssize_t k = ::pwrite(f.fd.get(), buf.data() + done, room - done, off_t(f.pos + done));
                    if (k <= 0) break;  // disk full: fewer bytes written than asked, no error
                    done += size_t(k);
                }
                f.pos += uint32_t(done);
                r.ax = uint16_t(done);
            }
        } else {
            r.ax = r.cx;  // AUX and PRN lead nowhere
        }
        r.set_cf(false);
        return;
    }
    case 0x41: {  // delete
        Lookup l = guest_lookup(false);
        if (l.error) return fail(l.error);
        if (!l.has_name) return fail(ERR_PATH);
        if (!l.entry) return fail(ERR_NOT_FOUND);
        if (l.entry->kind != DirEntry::file || l.entry->readonly) return fail(ERR_ACCESS);
        if (int e = disk_access(true)) return fail(e);
        if (::unlinkat(l.dir.get(), l.entry->host.c_str(), 0) != 0) return fail(ERR_ACCESS);
        r.set_cf(false);
        return;
    }
    case 0x42: {  // seek
        if (r.al > 2) return fail(ERR_FUNCTION);
        int idx = sft_for_handle(r.bx);
        if (idx < 0) return fail(ERR_HANDLE);
        OpenFile& f = sft_[size_t(idx)];
        if (f.kind != OpenFile::file) {
            r.ax = r.dx = 0;
            r.set_cf(false);
            return;
        }
        int64_t base = 0;
        if (r.al == 1) base = f.pos;
        if (r.al == 2) {
            struct stat st{};
            if (::fstat(f.fd.get(), &st) != 0) return fail(ERR_ACCESS);
            base = st.st_size;
        }
        // CX:DX is a signed distance. FFFF:FFF6 is -10, so with AL = 2 and a file of 100 bytes the
        // new position is 90. It is not checked against the file's size.
        int32_t off = int32_t((uint32_t(r.cx) << 16) | r.dx);
        f.pos = uint32_t(base + off);  // 32 bits, as DOS keeps it
        r.ax = uint16_t(f.pos);
        r.dx = uint16_t(f.pos >> 16);
        r.set_cf(false);
        return;
    }
    case 0x43: {  // get or set attributes
        if (r.al > 1) return fail(ERR_FUNCTION);
        Lookup l = guest_lookup(false);
        if (l.error) return fail(l.error);
        if (!l.has_name) return fail(ERR_PATH);
        if (!l.entry) return fail(ERR_NOT_FOUND);
        if (l.entry->kind == DirEntry::refused) return fail(ERR_ACCESS);
        bool dir = l.entry->kind == DirEntry::dir;
        if (r.al == 0) {
            r.cx = dir ? 0x10 : uint16_t(0x20 | (l.entry->readonly ? 1 : 0));
            r.ax = r.cx;
            r.set_cf(false);
            return;
        }
        if (r.cx & 0x18) return fail(ERR_ACCESS);
        // For a directory the call succeeds but changes nothing.
        if (!dir) {
            if (int e = disk_access(true)) return fail(e);
            int err = 0;
            Fd fd = open_host(l.dir.get(), l.entry->host, O_RDONLY, 0, err);
            if (!fd.valid()) return fail(err);
            struct stat st{};
            ::fstat(fd.get(), &st);
            mode_t mode = st.st_mode & 07777;
            // Setting read-only removes every write bit, 0644 to 0444; clearing it gives back the
            // owner's alone, the bit from which readonly is derived. Other attribute bits are
            // accepted and not kept.
            mode = (r.cx & 1) ? (mode & ~mode_t(0222)) : (mode | S_IWUSR);
            if (::fchmod(fd.get(), mode) != 0) return fail(ERR_ACCESS);
        }
        r.set_cf(false);
        return;
    }
    case 0x44: {  // device information
        if (r.al != 0) return fail(ERR_FUNCTION);
        int idx = sft_for_handle(r.bx);
        if (idx < 0) return fail(ERR_HANDLE);
        // Bit 7 tells a device from a file; for a file the low bits hold the drive, 2 being C:.
        switch (sft_[size_t(idx)].kind) {
        case OpenFile::con: r.dx = 0x80D3; break;
        case OpenFile::aux: r.dx = 0x80C0; break;
        case OpenFile::prn: r.dx = 0x80A0; break;
        default: r.dx = 0x0002; break;  // a file on drive C:
        }
        r.ax = r.dx;
        r.set_cf(false);
        return;
    }
    case 0x47: {  // current directory: always the root
        if (r.dl != 0 && r.dl != 3) return fail(ERR_DRIVE);
        // The path is returned without drive or leading backslash, so the root is an empty string.
        mem.wr8(r.ds, r.si, 0);
        r.ax = 0x0100;
        r.set_cf(false);
        return;
    }
    case 0x4E:    // find first
    case 0x4F: {  // find next
        // The search lives in the guest's DTA: the mark at 0, the pattern at 1 to 11, the
        // attributes at 12, the next index at 13 and the directory number at 15. This stays below
        // 0x15, where the results begin.
        FarPtr d = dta();
        Name83 pattern{};
        uint8_t attr = 0;
        uint16_t index = 0, dir_id = 0;
        if (r.ah == 0x4E) {
            Lookup l = guest_lookup(true);
            // ERR_ACCESS comes from a device name such as CON, which a search reports as no match.
            if (l.error) return fail(l.error == ERR_ACCESS ? ERR_NO_MORE : l.error);
            if (!l.has_name) return fail(ERR_PATH);
            pattern = l.name;
            attr = r.cl;
            // The DTA has no space for a path, so each directory searched is kept once in
            // search_dirs_ and the DTA holds its number. Entries must keep their places while a
            // search may still refer to them.
            auto it = std::find(search_dirs_.begin(), search_dirs_.end(), l.dir_path);
            if (it == search_dirs_.end()) {
                search_dirs_.push_back(l.dir_path);
                it = search_dirs_.end() - 1;
            }
            dir_id = uint16_t(it - search_dirs_.begin());
        } else {
            if (mem.rd8(d.seg, d.off) != SEARCH_MAGIC) return fail(ERR_NO_MORE);
            for (size_t i = 0; i < 11; ++i) pattern[i] = char(mem.rd8(d.seg, uint16_t(d.off + 1 + i)));
            attr = mem.rd8(d.seg, uint16_t(d.off + 12));
            index = mem.rd16(d.seg, uint16_t(d.off + 13));
            dir_id = mem.rd16(d.seg, uint16_t(d.off + 15));
            // The number comes from guest memory, which the program may have overwritten.
            if (dir_id >= search_dirs_.size()) return fail(ERR_NO_MORE);
        }
        if (int e = disk_access(false)) return fail(e);
        Fd dir = drive_->open_dir(search_dirs_[dir_id]);
        if (!dir.valid()) return fail(ERR_NO_MORE);
        auto entries = HostFolder::list(dir.get());
        // A search for the volume label alone skips the loop and ends with no more files.
        bool volume_only = attr == 0x08;
        for (size_t i = index; i < entries.size() && !volume_only; ++i) {
            const DirEntry& e = entries[i];
            if (e.kind == DirEntry::refused) continue;
            // Directories appear only when asked for with 0x10; files are returned whatever the
            // attributes.
            if (e.kind == DirEntry::dir && !(attr & 0x10)) continue;
            if (!name83_match(pattern, e.name)) continue;
            mem.wr8(d.seg, d.off, SEARCH_MAGIC);
            for (size_t k = 0; k < 11; ++k) mem.wr8(d.seg, uint16_t(d.off + 1 + k), uint8_t(pattern[k]));
            mem.wr8(d.seg, uint16_t(d.off + 12), attr);
            // The index counts places in the sorted list, not matches: a hit at place 4 stores 5,
            // where the next call goes on.
            mem.wr16(d.seg, uint16_t(d.off + 13), uint16_t(i + 1));
            mem.wr16(d.seg, uint16_t(d.off + 15), dir_id);
            uint16_t date = 0, time = 0;
            dos_datetime(e.mtime, date, time);
            uint8_t a = e.kind == DirEntry::dir ? 0x10 : uint8_t(0x20 | (e.readonly ? 1 : 0));
            mem.wr8(d.seg, uint16_t(d.off + 0x15), a);
            mem.wr16(d.seg, uint16_t(d.off + 0x16), time);
            mem.wr16(d.seg, uint16_t(d.off + 0x18), date);
            // The DTA has 32 bits for the size, so a larger file shows the highest value.
            uint32_t size = e.size > 0xFFFFFFFFull ? 0xFFFFFFFF : uint32_t(e.size);
            mem.wr32(Memory::linear(d.seg, uint16_t(d.off + 0x1A)), size);
            std::string nm = name83_text(e.name);
            // Thirteen bytes hold the longest name, 8 + 1 + 3, and its zero; the padding also
            // wipes what a longer earlier name left.
            for (size_t k = 0; k < 13; ++k)
                mem.wr8(d.seg, uint16_t(d.off + 0x1E + k), k < nm.size() ? uint8_t(nm[k]) : 0);
            r.set_cf(false);
            return;
        }
        // Moves the index past the last entry, so another find next does not go through the same
        // ones again.
        mem.wr16(d.seg, uint16_t(d.off + 13), uint16_t(entries.size()));
        return fail(ERR_NO_MORE);
    }
    }
}

}  // namespace pc
