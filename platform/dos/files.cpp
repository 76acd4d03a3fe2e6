// Handles and files on drive C:, and the critical-error path of the disk
// transfers behind them.
//
// Every file operation that would touch the disk first makes one transfer
// through int 13h, so resident programs see disk activity and a failing
// transfer reaches int 24h. Only when that has gone through (or the handler
// said ignore) does the host file change, so an aborted or failed operation
// never loses or cuts anything.
#include <algorithm>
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

// Turns the status int 13h leaves in AH into the error code an int 24h handler gets in DI. The
// direction matters just for a status without a case of its own: 0xBB becomes 0x0A on a write and
// 0x0B on a read.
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

// Packs a host time into the two DOS directory words. It is taken as UTC, so the host's time zone
// doesn't shift it. 1990-03-05 14:30:10 gives date (10 << 9) | (3 << 5) | 5 = 0x1465 and time (14
// << 11) | (30 << 5) | 5 = 0x73C5.
void dos_datetime(int64_t mtime, uint16_t& date, uint16_t& time) {
    std::time_t t = std::time_t(mtime);
    std::tm tm{};
    gmtime_r(&t, &tm);
    // The year field counts from 1980 and can't go below it, so an older file shows as 1980-01-01,
    // midnight.
    if (tm.tm_year < 80) {
        date = (1 << 5) | 1;
        time = 0;
        return;
    }
    date = uint16_t(((tm.tm_year - 80) << 9) | ((tm.tm_mon + 1) << 5) | tm.tm_mday);
    // Five bits are left for the seconds, so they are kept in steps of two and an odd second is
    // rounded down.
    time = uint16_t((tm.tm_hour << 11) | (tm.tm_min << 5) | (tm.tm_sec / 2));
}

// The highest position file_write() lets a file grow to. file_seek() may go beyond it, but a write
// from there stores nothing.
constexpr uint32_t MAX_POS = 0x7FFFFFFF;

// Opens (or creates) a regular host file without following links and
// without blocking on anything that is not a plain file.
Fd open_host(int dirfd, const std::string& host, int flags, mode_t mode, int& err) {
    Fd fd(::openat(dirfd, host.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, mode));
    if (!fd.valid()) {
        // A refused symbolic link ends up as access denied here, like every host error other than
        // a missing or an already existing name.
        err = errno == ENOENT ? ERR_NOT_FOUND : errno == EEXIST ? ERR_EXISTS : ERR_ACCESS;
        return fd;
    }
    struct stat st{};
    // The check is made on the open descriptor, not on the name, so it holds for the very object
    // that will be read or written even if the name has changed since the lookup.
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        err = ERR_ACCESS;
        return Fd();
    }
    ::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK);
    err = ERR_NONE;
    return fd;
}

// A directory entry's attribute byte.
uint8_t attributes(const DirEntry& e) {
    // A plain file carries the archive bit, so a read-only one reports 0x21. An entry of kind
    // refused would pass for a file here, so callers filter those out first.
    return e.kind == DirEntry::dir ? 0x10 : uint8_t(0x20 | (e.readonly ? 1 : 0));
}

}  // namespace

// Stops at the NUL or after max bytes, and the offset wraps within the segment. A result of
// exactly max characters means that no NUL was found, which lookup() relies on to refuse the path.
std::string Dos::read_asciiz(uint16_t seg, uint16_t off, size_t max) const {
    std::string s;
    const Memory& mem = m_.mem();
    for (size_t i = 0; i < max; ++i) {
        uint8_t c = mem.rd8(seg, uint16_t(off + i));
        if (c == 0) break;
        s += char(c);
    }
    return s;
}

size_t Dos::open_files() const {
    size_t n = 0;
    for (auto& f : sft_)
        if (f.kind == OpenFile::file) ++n;
    return n;
}

// ---- critical errors ---------------------------------------------------------

int Dos::critical_error(bool write, uint8_t bios_status) {
    Memory& mem = m_.mem();
    Regs r;
    // Disk error on drive C:, data area, fail, retry and ignore allowed.
    r.ah = uint8_t((write ? 0x01 : 0x00) | (3 << 1) | 0x08 | 0x10 | 0x20);
    // Drives count from 0 here, so 2 is C:, the same number that goes into SDA_ERR_DRIVE below.
    r.al = 2;
    r.di = critical_code(write, bios_status);
    r.bp = DOS_SEG;
    r.si = DEV_DISK;
    mem.wr8(DOS_SEG, SDA_ERR_DRIVE, 2);
    // The extended error codes for critical errors follow the same order, starting at 0x13: a
    // write fault, 0x0A, is stored as 0x1D.
    mem.wr16(DOS_SEG, SDA_ERR_CODE, uint16_t(r.di + 0x13));
    // While int 24h runs, the critical-error flag is set and InDOS is not.
    uint8_t saved = mem.rd8(DOS_SEG, SDA_INDOS);
    mem.wr8(DOS_SEG, SDA_CRITICAL, 1);
    // Takes away one level, the DOS call now in progress, and stops at 0 rather than wrapping to
    // 255.
    mem.wr8(DOS_SEG, SDA_INDOS, saved ? uint8_t(saved - 1) : 0);
    m_.int86(0x24, r);
    // If the handler ends the program instead of returning, the exception skips these two lines.
    // end_process() then puts back the InDOS value saved at exec and clears the critical-error
    // flag.
    mem.wr8(DOS_SEG, SDA_INDOS, saved);
    mem.wr8(DOS_SEG, SDA_CRITICAL, 0);
    // An answer outside 0 to 3 counts as 3, fail.
    return r.al <= 3 ? r.al : 3;
}

// Makes a one-sector transfer on the first hard disk and repeats it as long as the int 24h handler
// answers retry. The file's own bytes don't pass through here: callers move them with host calls
// once this returns ERR_NONE. Any guest handler on int 13h or 24h runs inside this call, and an
// abort leaves it by exception, so callers must not have changed the host file yet.
int Dos::disk_access(bool write) {
    for (;;) {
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
            // Doesn't return, so control can't fall into the default case.
            terminate(0, EXIT_CRITICAL);
        default: return ERR_FAIL_24;
        }
    }
}

// ---- handles -----------------------------------------------------------------

int Dos::sft_for_handle(uint16_t handle) const {
    // Resolves a handle in two steps: the handle indexes the job file table of the current PSP,
    // and the byte found there indexes sft_. Changing the current PSP therefore changes whose
    // handles are meant. Gives -1 for a handle out of range, a closed one, or an index with no
    // open entry behind it.
    const Memory& mem = m_.mem();
    uint16_t psp = current_psp();
    uint16_t count = mem.rd16(psp, PspView::JFT_COUNT);
    if (handle >= count) return -1;
    // The table is found through the pointer in the PSP, not at its usual place, because a program
    // may have pointed it at a table of its own.
    FarPtr jft{mem.rd16(psp, PspView::JFT_PTR), mem.rd16(psp, PspView::JFT_PTR + 2)};
    uint8_t idx = mem.rd8(jft.seg, uint16_t(jft.off + handle));
    if (idx == JFT_CLOSED || idx >= sft_.size() || sft_[idx].kind == OpenFile::none) return -1;
    return idx;
}

// Finds the lowest closed handle of the current process. Programs count on that order: after
// closing handle 1, the next open gets 1, which redirects standard output. With a negative
// sft_index it just tests for room and changes neither table.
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

void Dos::close_handle(uint16_t psp, uint16_t handle) {
    Memory& mem = m_.mem();
    uint16_t count = mem.rd16(psp, PspView::JFT_COUNT);
    if (handle >= count) return;
    FarPtr jft{mem.rd16(psp, PspView::JFT_PTR), mem.rd16(psp, PspView::JFT_PTR + 2)};
    uint8_t idx = mem.rd8(jft.seg, uint16_t(jft.off + handle));
    // The slot is closed before the index is looked at, so a handle holding a bad index is freed
    // too.
    mem.wr8(jft.seg, uint16_t(jft.off + handle), JFT_CLOSED);
    if (idx >= sft_.size()) return;
    OpenFile& f = sft_[idx];
    if (f.refs > 0) --f.refs;
    // The host file goes when its last handle does. Device entries keep their kind even at zero
    // references, so they stay available.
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

void Dos::inherit_handles(uint16_t parent, uint16_t child) {
    Memory& mem = m_.mem();
    // The child's table lies inside its own PSP and has JFT_SIZE slots, so handles of a larger
    // parent table beyond that are not passed on.
    uint16_t count = std::min<uint16_t>(mem.rd16(parent, PspView::JFT_COUNT), JFT_SIZE);
    FarPtr jft{mem.rd16(parent, PspView::JFT_PTR), mem.rd16(parent, PspView::JFT_PTR + 2)};
    for (uint16_t h = 0; h < count; ++h) {
        uint8_t idx = mem.rd8(jft.seg, uint16_t(jft.off + h));
        if (idx == JFT_CLOSED || idx >= sft_.size() || sft_[idx].kind == OpenFile::none) continue;
        mem.wr8(child, uint16_t(PspView::JFT + h), idx);
        // Parent and child now share one entry, its file position included: 100 bytes read by the
        // child move the parent on by 100 as well. The extra reference keeps the file open for the
        // parent when close_all() runs at the child's end.
        sft_[idx].refs++;
    }
}

// ---- the file services ----------------------------------------------------------
//
// Each takes plain values and returns a DOS error code (0 for success). A
// path is at most what read_asciiz() takes for DOS: one that filled all 128
// bytes had no end and is refused whole, never cut to a name that might mean
// another file.

Lookup Dos::lookup(std::string_view path, bool wildcards) const {
    if (path.size() >= MAX_PATH) {
        Lookup l;
        l.error = ERR_PATH;
        return l;
    }
    return drive_->lookup(path, wildcards);
}

// On ERR_NONE, l.entry is set and callers may use it without a test. A path that names no file is
// a path error, while a valid name that isn't there is file not found.
int Dos::lookup_entry(std::string_view path, Lookup& l) const {
    l = lookup(path, false);
    if (l.error) return l.error;
    if (!l.has_name) return ERR_PATH;
    if (!l.entry) return ERR_NOT_FOUND;
    return ERR_NONE;
}

int Dos::free_sft() const {
    // Slots 0 to 2 are never handed to a host file.
    for (int i = 3; i < int(sft_.size()); ++i)
        if (sft_[size_t(i)].kind == OpenFile::none) return i;
    return -1;
}

// Asked before the disk is touched: without it, a create with no handle left would already have
// emptied an existing file before failing. The -1 makes alloc_handle() look without claiming.
bool Dos::handle_room() {
    uint16_t h;
    return free_sft() >= 0 && alloc_handle(-1, h) == ERR_NONE;
}

uint16_t Dos::install_file(Fd fd, uint8_t access, const std::string& name) {
    int idx = free_sft();
    OpenFile& f = sft_[size_t(idx)];
    f.kind = OpenFile::file;
    f.fd = std::move(fd);
    f.pos = 0;
    f.access = access;
    // Starts at 0 because alloc_handle() below adds the first reference. The caller must have had
    // a yes from handle_room(), as neither result is checked here.
    f.refs = 0;
    f.name = name;
    uint16_t h = 0;
    alloc_handle(idx, h);
    return h;
}

int Dos::file_create(std::string_view path, uint16_t attr, bool create_new, uint16_t& handle) {
    Lookup l = lookup(path, false);
    // A missing last name is no error for a create, l.entry is just empty. Not found from the
    // lookup itself therefore concerns the path.
    if (l.error) return l.error == ERR_NOT_FOUND ? ERR_PATH : l.error;
    if (!l.has_name) return ERR_PATH;
    if (attr & 0x18) return ERR_ACCESS;  // volume labels and directories are not files
    if (l.entry) {
        if (create_new) return ERR_EXISTS;
        if (l.entry->kind != DirEntry::file || l.entry->readonly) return ERR_ACCESS;
    }
    if (!handle_room()) return ERR_TOO_MANY;
    // Has to come before open_host(), which truncates an existing file as it opens it.
    if (int e = disk_access(true)) return e;
    // An existing file is opened by its host name, which may differ from the 8.3 form. A new one
    // gets the 8.3 name.
    std::string host = l.entry ? l.entry->host : name83_text(l.name);
    int flags = O_RDWR | O_CREAT | (create_new ? O_EXCL : O_TRUNC);
    int err = 0;
    // The mode counts for a newly made file only, and for later opens: a file created read-only
    // can still be written through this handle.
    Fd fd = open_host(l.dir.get(), host, flags, (attr & 1) ? 0444 : 0666, err);
    if (!fd.valid()) return err;
    handle = install_file(std::move(fd), 2, name83_text(l.name));
    return ERR_NONE;
}

int Dos::file_open(std::string_view path, uint8_t access, uint16_t& handle) {
    if (access > 2) return ERR_ACCESS_CODE;
    Lookup l;
    if (int e = lookup_entry(path, l)) return e;
    if (l.entry->kind != DirEntry::file) return ERR_ACCESS;
    if (l.entry->readonly && access != 0) return ERR_ACCESS;
    if (!handle_room()) return ERR_TOO_MANY;
    if (int e = disk_access(false)) return e;
    int flags = access == 0 ? O_RDONLY : access == 1 ? O_WRONLY : O_RDWR;
    int err = 0;
    Fd fd = open_host(l.dir.get(), l.entry->host, flags, 0, err);
    if (!fd.valid()) return err;
    handle = install_file(std::move(fd), access, name83_text(l.name));
    return ERR_NONE;
}

// Devices count as open too, so callers that need a host file must check the kind. Null means the
// handle isn't open.
OpenFile* Dos::file_of(uint16_t handle) {
    int idx = sft_for_handle(handle);
    return idx < 0 ? nullptr : &sft_[size_t(idx)];
}

// A file opened write-only (access 1) cannot be read, one opened read-only
// (0) cannot be written.
int Dos::transfer_file(uint16_t handle, bool write, OpenFile*& f) {
    f = file_of(handle);
    if (!f) return ERR_HANDLE;
    if (f->access == (write ? 0 : 1)) return ERR_ACCESS;
    return ERR_NONE;
}

int Dos::file_close(uint16_t handle) {
    // close_handle() ignores a bad handle silently, so the error has to be found here.
    if (!file_of(handle)) return ERR_HANDLE;
    close_handle(current_psp(), handle);
    return ERR_NONE;
}

int Dos::file_read(uint16_t handle, FarPtr to, uint16_t count, uint16_t& done, Regs& caller) {
    OpenFile* f = nullptr;
    if (int e = transfer_file(handle, false, f)) return e;
    std::vector<uint8_t> buf(count);
    size_t n = 0;
    if (f->kind == OpenFile::con) {
        n = con_read(buf.data(), buf.size(), caller);
    } else if (f->kind == OpenFile::file && count) {
        if (int e = disk_access(false)) return e;
        // At or past the end of the file pread() gives 0, and the caller sees 0 bytes read without
        // an error, which is how DOS reports end of file. AUX and PRN skip both branches and give
        // the same answer.
        ssize_t k = ::pread(f->fd.get(), buf.data(), buf.size(), off_t(f->pos));
        if (k < 0) return ERR_ACCESS;
        n = size_t(k);
        f->pos += uint32_t(n);
    }
    m_.mem().write_block(Memory::linear(to.seg, to.off), buf.data(), n);
    done = uint16_t(n);
    return ERR_NONE;
}

int Dos::file_write(uint16_t handle, FarPtr from, uint16_t count, uint16_t& done, Regs& caller) {
    OpenFile* f = nullptr;
    if (int e = transfer_file(handle, true, f)) return e;
    std::vector<uint8_t> buf(count);
    // Guest memory is copied before disk_access() lets interrupt handlers run.
    m_.mem().read_block(Memory::linear(from.seg, from.off), buf.data(), buf.size());
    done = count;  // what a device takes; AUX and PRN lead nowhere
    if (f->kind == OpenFile::con) {
        for (uint8_t c : buf) con_out(c);
        check_break(caller);
    } else if (f->kind == OpenFile::file) {
        if (int e = disk_access(true)) return e;
        if (buf.empty()) {
            // A write of nothing sets the file's length to the position.
            if (::ftruncate(f->fd.get(), off_t(f->pos)) != 0) return ERR_ACCESS;
            done = 0;
            return ERR_NONE;
        }
        // Cuts the write at MAX_POS: 32 bytes at position 0x7FFFFFF0 leave room for 15, and 15 is
        // reported as written.
        size_t room = f->pos >= MAX_POS ? 0 : std::min<size_t>(buf.size(), MAX_POS - f->pos);
        size_t n = 0;
        while (n < room) {
            ssize_t k = ::pwrite(f->fd.get(), buf.data() + n, room - n, off_t(f->pos + n));
            if (k <= 0) break;  // disk full: fewer bytes written than asked, no error
            n += size_t(k);
        }
        f->pos += uint32_t(n);
        done = uint16_t(n);
    }
    return ERR_NONE;
}

int Dos::file_delete(std::string_view path) {
    Lookup l;
    if (int e = lookup_entry(path, l)) return e;
    if (l.entry->kind != DirEntry::file || l.entry->readonly) return ERR_ACCESS;
    if (int e = disk_access(true)) return e;
    // Handles still open on the file keep working, since the host keeps the data until the last
    // descriptor is closed.
    if (::unlinkat(l.dir.get(), l.entry->host.c_str(), 0) != 0) return ERR_ACCESS;
    return ERR_NONE;
}

int Dos::file_seek(uint16_t handle, uint8_t whence, int32_t offset, uint32_t& pos) {
    if (whence > 2) return ERR_FUNCTION;
    OpenFile* f = file_of(handle);
    if (!f) return ERR_HANDLE;
    if (f->kind != OpenFile::file) {
        pos = 0;
        return ERR_NONE;
    }
    int64_t base = 0;
    if (whence == 1) base = f->pos;
    if (whence == 2) {
        struct stat st{};
        if (::fstat(f->fd.get(), &st) != 0) return ERR_ACCESS;
        base = st.st_size;
    }
    // No range check: from position 10, an offset of -20 gives 0xFFFFFFF6 and succeeds. Moving
    // past the end doesn't lengthen the file, a later write does.
    f->pos = uint32_t(base + offset);  // 32 bits, as DOS keeps it
    pos = f->pos;
    return ERR_NONE;
}

int Dos::file_attributes(std::string_view path, uint16_t& attr) {
    Lookup l;
    if (int e = lookup_entry(path, l)) return e;
    if (l.entry->kind == DirEntry::refused) return ERR_ACCESS;
    attr = attributes(*l.entry);
    return ERR_NONE;
}

int Dos::file_set_attributes(std::string_view path, uint16_t attr) {
    Lookup l;
    if (int e = lookup_entry(path, l)) return e;
    if (l.entry->kind == DirEntry::refused) return ERR_ACCESS;
    if (attr & 0x18) return ERR_ACCESS;
    // Accepted without effect and without a disk transfer.
    if (l.entry->kind == DirEntry::dir) return ERR_NONE;
    if (int e = disk_access(true)) return e;
    int err = 0;
    // Read access is enough for fchmod(), and asking for more would fail on the read-only files
    // whose attribute is to be cleared.
    Fd fd = open_host(l.dir.get(), l.entry->host, O_RDONLY, 0, err);
    if (!fd.valid()) return err;
    struct stat st{};
    ::fstat(fd.get(), &st);
    mode_t mode = st.st_mode & 07777;
    // Only the read-only bit has a counterpart on the host. Setting it turns 0644 into 0444;
    // clearing it gives back the owner's write permission alone, so 0444 becomes 0644.
    mode = (attr & 1) ? (mode & ~mode_t(0222)) : (mode | S_IWUSR);
    if (::fchmod(fd.get(), mode) != 0) return ERR_ACCESS;
    return ERR_NONE;
}

int Dos::device_info(uint16_t handle, uint16_t& info) {
    OpenFile* f = file_of(handle);
    if (!f) return ERR_HANDLE;
    // Bit 7 tells a device from a file. For a file the low bits hold the drive, counted from 0,
    // hence 2 for C:.
    switch (f->kind) {
    case OpenFile::con: info = 0x80D3; break;
    case OpenFile::aux: info = 0x80C0; break;
    case OpenFile::prn: info = 0x80A0; break;
    default: info = 0x0002; break;  // a file on drive C:
    }
    return ERR_NONE;
}

int Dos::current_directory(uint8_t drive, FarPtr to) {
    // 0 is the default drive and 3 is C:, counted from 1 here.
    if (drive != 0 && drive != 3) return ERR_DRIVE;
    m_.mem().wr8(to.seg, to.off, 0);  // always the root
    return ERR_NONE;
}

int Dos::find_first(std::string_view path, uint8_t attr) {
    Lookup l = lookup(path, true);
    if (l.error) return l.error == ERR_ACCESS ? ERR_NO_MORE : l.error;
    if (!l.has_name) return ERR_PATH;
    // The search state lives in the guest's DTA, which gets a number in place of the directory
    // path. Repeated searches of one directory share its number, and new ones are appended, so the
    // numbers in older DTAs stay valid.
    auto it = std::find(search_dirs_.begin(), search_dirs_.end(), l.dir_path);
    if (it == search_dirs_.end()) {
        search_dirs_.push_back(l.dir_path);
        it = search_dirs_.end() - 1;
    }
    DtaView::Search s{l.name, attr, 0, uint16_t(it - search_dirs_.begin())};
    return find_from(dta(), s);
}

int Dos::find_next() {
    DtaView d{m_.mem(), dta()};
    DtaView::Search s;
    // The DTA is guest memory that the program may have overwritten, so the directory number is
    // checked before it is used as an index.
    if (!d.search(s) || s.dir_id >= search_dirs_.size()) return ERR_NO_MORE;
    return find_from(d.at, s);
}

int Dos::find_from(FarPtr at, DtaView::Search s) {
    DtaView d{m_.mem(), at};
    if (int e = disk_access(false)) return e;
    Fd dir = drive_->open_dir(search_dirs_[s.dir_id]);
    if (!dir.valid()) return ERR_NO_MORE;
    auto entries = HostFolder::list(dir.get());
    // A search for nothing but the volume label finds nothing. The loop is skipped and the answer
    // is no more files.
    bool volume_only = s.attr == 0x08;
    for (size_t i = s.index; i < entries.size() && !volume_only; ++i) {
        const DirEntry& e = entries[i];
        if (e.kind == DirEntry::refused) continue;
        // Directories are returned only if asked for, and then in addition to files, not in place
        // of them.
        if (e.kind == DirEntry::dir && !(s.attr & 0x10)) continue;
        if (!name83_match(s.pattern, e.name)) continue;
        // The DTA keeps the place to go on from, not the match: a hit at entry 4 stores 5.
        s.index = uint16_t(i + 1);
        d.set_search(s);
        uint16_t date = 0, time = 0;
        dos_datetime(e.mtime, date, time);
        uint32_t size = e.size > 0xFFFFFFFFull ? 0xFFFFFFFF : uint32_t(e.size);
        d.set_found(attributes(e), time, date, size, name83_text(e.name));
        return ERR_NONE;
    }
    // Parks the search at the end of the listing, so another find-next doesn't start over.
    d.set_next_index(uint16_t(entries.size()));
    return ERR_NO_MORE;
}

// ---- the int 21h file functions: registers in, registers out ---------------------

void Dos::fn_file(Regs& r) {
    // Reads DS:DX only when called, because several functions here use DX for something else, such
    // as a buffer or half of an offset.
    auto path = [&] { return read_asciiz(r.ds, r.dx, MAX_PATH); };
    int e = ERR_NONE;
    switch (r.ah) {
    case 0x3C:  // create or truncate
    case 0x5B:  // create new
    case 0x3D: {  // open
        uint16_t h = 0;
        // The low three bits of AL are the access mode and the sharing bits above are dropped: 42h
        // opens for reading and writing. Modes 3 to 7 are refused by file_open().
        e = r.ah == 0x3D ? file_open(path(), r.al & 7, h) : file_create(path(), r.cx, r.ah == 0x5B, h);
        if (!e) r.ax = h;
        break;
    }
    case 0x3E: e = file_close(r.bx); break;
    case 0x3F:
    case 0x40: {  // read, write
        uint16_t done = 0;
        FarPtr buf{r.dx, r.ds};
        e = r.ah == 0x3F ? file_read(r.bx, buf, r.cx, done, r) : file_write(r.bx, buf, r.cx, done, r);
        if (!e) r.ax = done;
        break;
    }
    case 0x41: e = file_delete(path()); break;
    case 0x42: {  // seek
        uint32_t pos = 0;
        // CX:DX is one signed number: FFFFh:FFF0h moves back by 16.
        e = file_seek(r.bx, r.al, int32_t((uint32_t(r.cx) << 16) | r.dx), pos);
        if (!e) {
            r.ax = uint16_t(pos);
            r.dx = uint16_t(pos >> 16);
        }
        break;
    }
    case 0x43:  // get or set attributes
        if (r.al > 1) {
            e = ERR_FUNCTION;
        } else if (r.al == 1) {
            e = file_set_attributes(path(), r.cx);
        } else if (!(e = file_attributes(path(), r.cx))) {
            r.ax = r.cx;
        }
        break;
    case 0x44:  // device information
        if (r.al != 0) {
            e = ERR_FUNCTION;
        } else if (!(e = device_info(r.bx, r.dx))) {
            r.ax = r.dx;
        }
        break;
    case 0x47:
        if (!(e = current_directory(r.dl, FarPtr{r.si, r.ds}))) r.ax = 0x0100;
        break;
    case 0x4E: e = find_first(path(), r.cl); break;
    case 0x4F: e = find_next(); break;
    }
    if (e) return set_error(r, e);
    r.set_cf(false);
}

}  // namespace pc
