// Files on drive C: through int 21h: the usual life of a file, names,
// error codes, confinement to the folder, and disk errors through int 24h.
#include "tests/dos/dos_fixture.h"

#include <sys/stat.h>
#include <unistd.h>

#include "platform/bios.h"

namespace dostest {
namespace {

using pc::Dos;

// File calls from inside a program, with data at DS:0x1000.
struct Files {
    TestProgram& p;
    // Attributes travel in CX, and fn chooses the create call: the default 3Ch replaces an
    // existing file, while 5Bh, which ErrorCodes passes, refuses with error 80 when the name is
    // already there.
    Regs create(const std::string& name, uint16_t attr = 0, uint8_t fn = 0x3C) {
        Regs r;
        r.cx = attr;
        return p.path_call(fn, name, r);
    }
    Regs open(const std::string& name, uint8_t mode) {
        Regs r;
        r.al = mode;
        return p.path_call(0x3D, name, r);
    }
    // Copies the data byte by byte into program memory first, so NUL and 1Ah bytes arrive intact.
    // The buffer starts at 1000h, so more than F000h bytes would wrap round to offset 0. An empty
    // string makes CX zero, which DOS takes as an order to set the file's size to the current
    // position.
    Regs write(uint16_t h, const std::string& data) {
        for (size_t i = 0; i < data.size(); ++i)
            p.pokeb(p.data_segment(), uint16_t(0x1000 + i), uint8_t(data[i]));
        Regs r;
        r.bx = h;
        r.cx = uint16_t(data.size());
        r.ds = p.data_segment();
        r.dx = 0x1000;
        return p.dos(0x40, r);
    }
    // AX is the number of bytes really read, so the result is shorter than n near the end of the
    // file. With carry set AX holds an error code and must not be used as a length, hence the
    // early return.
    std::string read(uint16_t h, uint16_t n, Regs* out = nullptr) {
        Regs r;
        r.bx = h;
        r.cx = n;
        r.ds = p.data_segment();
        r.dx = 0x1000;
        r = p.dos(0x3F, r);
        if (out) *out = r;
        if (r.cf()) return "<error>";
        return p.get(p.data_segment(), 0x1000, r.ax);
    }
    // Splits the signed offset into CX:DX; -6 becomes CX=FFFFh, DX=FFFAh. The origin in how is 0
    // for the start, 1 for the current position, 2 for the end. AX returns the low word of the new
    // position, enough for the small files here.
    Regs seek(uint16_t h, uint8_t how, int32_t off) {
        Regs r;
        r.al = how;
        r.bx = h;
        r.cx = uint16_t(uint32_t(off) >> 16);
        r.dx = uint16_t(off);
        return p.dos(0x42, r);
    }
    Regs close(uint16_t h) {
        Regs r;
        r.bx = h;
        return p.dos(0x3E, r);
    }
    // The names a search for `pattern` lists, directories among them, with
    // the DTA at DS:0x2000.
    std::vector<std::string> find_all(const std::string& pattern) {
        Regs d;
        d.ds = p.data_segment();
        d.dx = 0x2000;
        p.dos(0x1A, d);
        p.put(0x0800, pattern);
        Regs s;
        s.cx = 0x10;
        s.ds = p.data_segment();
        s.dx = 0x0800;
        std::vector<std::string> names;
        // 4Fh takes no pattern: it goes on from the state 4Eh left in the DTA, so nothing else may
        // write there inside the loop. The first carry ends it, and a pattern without a match
        // gives an empty list. The name lies at DTA offset 1Eh, and c_str() cuts it at its NUL.
        for (Regs r = p.dos(0x4E, s); !r.cf(); r = p.dos(0x4F))
            names.push_back(p.get(p.data_segment(), 0x2000 + 0x1E, 12).c_str());
        return names;
    }
};

class FilesTest : public DosTest {
protected:
    // Runs `body` as a program and returns its exit code.
    int in_program(std::function<void(Files&)> body) {
        // Registers the program anew on each call, so a test can run several bodies in turn.
        // Bodies store results in the test's locals by reference, to be checked after exec
        // returns. A failed ASSERT inside a body leaves just that body; the checks after
        // in_program still run.
        program("FILES", [body](TestProgram& p, int, char**) {
            Files f{p};
            body(f);
            return 0;
        });
        return exec("FILES");
    }
    std::filesystem::path c() { return dir / "C"; }
};

TEST_F(FilesTest, CreateAppendReadSeekCloseFind) {
    std::string whole, middle, tail_read;
    Regs end_pos, find, next;
    in_program([&](Files& f) {
        Regs h = f.create("C:\\Notes.txt");
        ASSERT_FALSE(h.cf());
        EXPECT_EQ(h.ax, 5);  // after CON, CON, CON, AUX, PRN
        EXPECT_EQ(f.write(h.ax, "hello ").ax, 6);
        EXPECT_FALSE(f.close(h.ax).cf());

        Regs a = f.open("notes.TXT", 2);
        ASSERT_FALSE(a.cf());
        end_pos = f.seek(a.ax, 2, 0);
        // The count of 9 keeps the NUL in the string, which would otherwise stop at it. Neither
        // that NUL nor the 1Ah before it may end the text: the file grows to 6 + 9 + 6 = 21 bytes.
        f.write(a.ax, std::string("world\r\n\x1a\0", 9) + "binary");
        f.close(a.ax);

        Regs rd = f.open("NOTES.TXT", 0);
        whole = f.read(rd.ax, 100);
        f.seek(rd.ax, 0, 6);
        middle = f.read(rd.ax, 5);
        f.seek(rd.ax, 2, -6);
        tail_read = f.read(rd.ax, 100);
        f.close(rd.ax);

        // Gives the *.TXT search a file it must skip. Its handle is not closed here, so the final
        // open_files() check depends on the program's end closing it.
        f.create("OTHER.DAT");
        f.p.put(0x0800, "*.TXT");
        f.p.dos(0x1A, [&] { Regs r; r.ds = f.p.data_segment(); r.dx = 0x2000; return r; }());
        Regs s;
        s.cx = 0;
        s.ds = f.p.data_segment();
        s.dx = 0x0800;
        find = f.p.dos(0x4E, s);
        EXPECT_EQ(f.p.get(f.p.data_segment(), 0x2000 + 0x1E, 10), std::string("NOTES.TXT\0", 10));
        EXPECT_EQ(f.p.peek(f.p.data_segment(), 0x2000 + 0x1A), 6 + 5 + 2 + 2 + 6);
        EXPECT_EQ(f.p.peekb(f.p.data_segment(), 0x2000 + 0x15), 0x20);
        next = f.p.dos(0x4F);
    });
    EXPECT_EQ(end_pos.ax, 6);
    EXPECT_EQ(whole, std::string("hello world\r\n\x1a\0", 15) + "binary");
    EXPECT_EQ(middle, "world");
    EXPECT_EQ(tail_read, "binary");
    EXPECT_FALSE(find.cf());
    EXPECT_TRUE(next.cf());
    EXPECT_EQ(next.ax, 18);
    EXPECT_EQ(host_file("NOTES.TXT"), whole);  // created under its upper-case name
    EXPECT_EQ(dos.open_files(), 0u);
}

TEST_F(FilesTest, NamesAreEightThreeAndCaseInsensitive) {
    write_host_file(c() / "mixed.Txt", "m");
    write_host_file(c() / "a long name.txt", "hidden");
    std::filesystem::create_directories(c() / "sub");
    write_host_file(c() / "sub" / "inner.bin", "in");
    // Two host names for one 8.3 name: the first in byte order is the one seen.
    write_host_file(c() / "twin.txt", "lower");
    // 'T' is 54h and 't' is 74h, so TWIN.TXT sorts before twin.txt; opening "twin.txt" therefore
    // yields "upper", and the listing shows the name once.
    write_host_file(c() / "TWIN.TXT", "upper");
    std::vector<std::string> names;
    std::string inner, via_dotdot, twin;
    in_program([&](Files& f) {
        twin = f.read(f.open("twin.txt", 0).ax, 10);
        EXPECT_FALSE(f.open("MIXED.TXT", 0).cf());
        EXPECT_FALSE(f.open("c:/mixed.txt", 0).cf());
        inner = f.read(f.open("SUB\\INNER.BIN", 0).ax, 10);
        // The path enters sub, stays, goes up to the root and enters sub again: .. is accepted as
        // long as it does not climb above the root of C:.
        via_dotdot = f.read(f.open("sub\\.\\..\\sub\\inner.bin", 0).ax, 10);
        Regs lf = f.create("LONGFILENAME.TEXT");  // cut to 8.3, as DOS does
        EXPECT_FALSE(lf.cf());
        f.close(lf.ax);
        names = f.find_all("*.*");
    });
    EXPECT_EQ(inner, "in");
    EXPECT_EQ(via_dotdot, "in");
    EXPECT_TRUE(std::filesystem::exists(c() / "LONGFILE.TEX"));
    EXPECT_EQ(twin, "upper");
    // The comparison includes order, so the search must return sorted names. The host file whose
    // name has no 8.3 form is absent.
    EXPECT_EQ(names, (std::vector<std::string>{"LONGFILE.TEX", "MIXED.TXT", "SUB", "TWIN.TXT"}));
}

TEST_F(FilesTest, ErrorCodes) {
    write_host_file(c() / "RO.TXT", "read only");
    ::chmod((c() / "RO.TXT").c_str(), 0444);
    write_host_file(c() / "KEEP.TXT", "keep");
    std::filesystem::create_directories(c() / "DIR");
    // Outcomes are collected with a label inside the program and compared by that label
    // afterwards. A label added to one list needs its twin in the map, since at() throws for an
    // unknown one.
    struct Result {
        std::string what;
        Regs r;
    };
    std::vector<Result> got;
    in_program([&](Files& f) {
        got.push_back({"open missing", f.open("NONE.TXT", 0)});
        got.push_back({"open in missing dir", f.open("NODIR\\A.TXT", 0)});
        got.push_back({"bad access code", f.open("KEEP.TXT", 3)});
        got.push_back({"open a directory", f.open("DIR", 0)});
        got.push_back({"write a read-only file", f.open("RO.TXT", 1)});
        got.push_back({"create over read-only", f.create("RO.TXT")});
        got.push_back({"create new over existing", f.create("KEEP.TXT", 0, 0x5B)});
        // Handle 19 is the last slot of the 20-entry table and still unused here, while 200 lies
        // beyond the table; both must give error 6.
        got.push_back({"close a closed handle", f.close(19)});
        got.push_back({"close past the table", f.close(200)});
        Regs ro = f.open("KEEP.TXT", 0);
        got.push_back({"write on read handle", f.write(ro.ax, "x")});
        got.push_back({"delete read-only", f.p.path_call(0x41, "RO.TXT")});
        got.push_back({"delete missing", f.p.path_call(0x41, "NONE.TXT")});
        got.push_back({"bad seek method", f.seek(ro.ax, 3, 0)});
        got.push_back({"wildcard open", f.open("K*.TXT", 0)});
        got.push_back({"invalid name", f.create("A+B.TXT")});
        // 20 handles: 5 standard, one open above; 14 more fit.
        for (int i = 0; i < 14; ++i) EXPECT_FALSE(f.open("KEEP.TXT", 0).cf()) << i;
        got.push_back({"too many open", f.open("KEEP.TXT", 0)});
    });
    std::map<std::string, int> expected = {
        {"open missing", 2},         {"open in missing dir", 3},     {"bad access code", 12},
        {"open a directory", 5},     {"write a read-only file", 5},  {"create over read-only", 5},
        {"create new over existing", 80}, {"close a closed handle", 6}, {"close past the table", 6},
        {"write on read handle", 5}, {"delete read-only", 5},        {"delete missing", 2},
        {"bad seek method", 1},      {"wildcard open", 2},           {"invalid name", 3},
        {"too many open", 4},
    };
    for (auto& g : got) {
        EXPECT_TRUE(g.r.cf()) << g.what;
        EXPECT_EQ(g.r.ax, expected.at(g.what)) << g.what;
    }
    EXPECT_EQ(host_file("KEEP.TXT"), "keep");
    EXPECT_EQ(dos.open_files(), 0u);  // all closed when the program ended
}

TEST_F(FilesTest, NothingReachesOutsideTheFolder) {
    std::filesystem::path outside = dir / "outside";
    std::filesystem::create_directories(outside);
    write_host_file(outside / "SECRET.TXT", "secret");
    std::filesystem::create_symlink(outside, c() / "LINKDIR");
    std::filesystem::create_symlink(outside / "SECRET.TXT", c() / "LINK.TXT");
    ::mkfifo((c() / "FIFO").c_str(), 0644);
    std::filesystem::create_directories(c() / "SUB");

    // The expected error tells where the path fails: 3 when the way to the file is refused, as
    // with .. above the root or a linked folder, 5 when the last name itself is, as with LINK.TXT,
    // FIFO or CON. A search for the device name LPT1 just finds nothing, error 18.
    struct Attempt {
        std::string name;
        uint8_t fn;  // 3Ch create, 3Dh open for read/write, 41h delete, 43h attributes, 4Eh find
        int error;
    } attempts[] = {
        {"..\\outside\\SECRET.TXT", 0x3D, 3},
        {"\\..\\outside\\SECRET.TXT", 0x3D, 3},
        {"C:..\\outside\\SECRET.TXT", 0x3D, 3},
        {"SUB\\..\\..\\outside\\SECRET.TXT", 0x3D, 3},
        {"..\\NEW.TXT", 0x3C, 3},
        {"SUB\\..\\..\\NEW.TXT", 0x3C, 3},
        {"..\\outside\\SECRET.TXT", 0x41, 3},
        {"..\\outside\\*.*", 0x4E, 3},
        {"D:\\SECRET.TXT", 0x3D, 3},
        {"A:NEW.TXT", 0x3C, 3},
        {"/etc/passwd", 0x3D, 3},
        {"LINKDIR\\SECRET.TXT", 0x3D, 3},
        {"LINKDIR\\NEW.TXT", 0x3C, 3},
        {"LINK.TXT", 0x3D, 5},
        {"LINK.TXT", 0x3C, 5},
        {"LINK.TXT", 0x41, 5},
        {"LINK.TXT", 0x43, 5},
        {"FIFO", 0x3D, 5},
        {"FIFO", 0x3C, 5},
        {"CON", 0x3C, 5},
        {"nul.txt", 0x3C, 5},
        {"SUB\\AUX", 0x3D, 5},
        {"COM1", 0x41, 5},
        {"CON\\X.TXT", 0x3C, 3},
        {"LPT1", 0x4E, 18},
        {std::string(130, 'A'), 0x3C, 3},  // too long to be a path, not cut to one
    };
    std::vector<Regs> got;
    std::vector<std::string> found;
    in_program([&](Files& f) {
        f.p.dos(0x1A, [&] { Regs r; r.ds = f.p.data_segment(); r.dx = 0x2000; return r; }());
        for (auto& a : attempts) {
            Regs r;
            if (a.fn == 0x3D) r.al = 2;
            if (a.fn == 0x4E) r.cx = 0x10;
            got.push_back(f.p.path_call(a.fn, a.name, r));
        }
        // Links and special files are not listed at all.
        found = f.find_all("*.*");
    });
    for (size_t i = 0; i < std::size(attempts); ++i) {
        EXPECT_TRUE(got[i].cf()) << attempts[i].name;
        EXPECT_EQ(got[i].ax, attempts[i].error) << attempts[i].name << " fn " << int(attempts[i].fn);
    }
    EXPECT_EQ(found, (std::vector<std::string>{"SUB"}));
    // Nothing outside changed and nothing new appeared anywhere.
    std::ifstream secret(outside / "SECRET.TXT");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(secret), {}), "secret");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(outside), {}), 1);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 2);  // C and outside
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(c()), {}), 4);  // as it was made
    // is_symlink looks at the link itself, so this fails if the delete removed it or the create
    // put a regular file in its place.
    EXPECT_TRUE(std::filesystem::is_symlink(c() / "LINK.TXT"));
    EXPECT_FALSE(std::filesystem::exists(c() / "NEW.TXT"));
    EXPECT_FALSE(std::filesystem::exists(c() / "CON"));
    EXPECT_FALSE(std::filesystem::exists(c() / "NUL.TXT"));
}

TEST_F(FilesTest, ReadOnlyAttributeIsTheHostsWritePermission) {
    write_host_file(c() / "ATTR.TXT", "a");
    Regs before, set, after, write_open, clear, reopen;
    in_program([&](Files& f) {
        before = f.p.path_call(0x43, "ATTR.TXT");
        Regs r;
        r.al = 1;
        r.cx = 0x01;
        set = f.p.path_call(0x43, "ATTR.TXT", r);
        after = f.p.path_call(0x43, "ATTR.TXT");
        write_open = f.open("ATTR.TXT", 1);
        r.cx = 0x20;
        clear = f.p.path_call(0x43, "ATTR.TXT", r);
        reopen = f.open("ATTR.TXT", 1);
        f.close(reopen.ax);
    });
    EXPECT_EQ(before.cx, 0x20);
    EXPECT_FALSE(set.cf());
    // Setting CX=01h yields 21h: the read-only bit joins the 20h that was reported before.
    EXPECT_EQ(after.cx, 0x21);
    EXPECT_TRUE(write_open.cf());
    EXPECT_EQ(write_open.ax, 5);
    EXPECT_FALSE(clear.cf());
    EXPECT_FALSE(reopen.cf());
}

TEST_F(FilesTest, OnlyAnEmptyWriteTruncates) {
    write_host_file(c() / "DATA.BIN", "0123456789");
    in_program([&](Files& f) {
        Regs h = f.open("DATA.BIN", 1);  // opening for writing keeps the contents
        f.seek(h.ax, 0, 2);
        f.write(h.ax, "ab");
        f.close(h.ax);
    });
    EXPECT_EQ(host_file("DATA.BIN"), "01ab456789");
    in_program([&](Files& f) {
        Regs h = f.open("DATA.BIN", 2);
        // Starts from the result of the first run, 01ab456789; the empty write at offset 4 drops
        // the last six bytes.
        f.seek(h.ax, 0, 4);
        EXPECT_EQ(f.write(h.ax, "").ax, 0);
        f.close(h.ax);
    });
    EXPECT_EQ(host_file("DATA.BIN"), "01ab");
}

TEST_F(FilesTest, ChildInheritsHandlesAndTheyCloseWithTheLastOwner) {
    std::string child_read;
    program("CHILD", [&](TestProgram& p, int, char**) {
        Files f{p};
        // The child opens nothing: 5 is the number SHARE.TXT got in the parent, the first one
        // after the five standard handles.
        child_read = f.read(5, 4);
        f.close(5);
        return 0;
    });
    in_program([&](Files& f) {
        Regs h = f.create("SHARE.TXT");
        f.write(h.ax, "data");
        // The write left the shared position at 4, the end of the file; without going back the
        // child would read nothing.
        f.seek(h.ax, 0, 0);
        f.p.put(0x100, "CHILD");
        // The parameter block for 4Bh lies at DS:200h: a zero environment word means a copy of the
        // parent's, then comes the far pointer to the command tail at DS:300h, whose length byte
        // is set to 0.
        f.p.poke(f.p.data_segment(), 0x200, 0);
        f.p.poke(f.p.data_segment(), 0x202, 0x300);
        f.p.poke(f.p.data_segment(), 0x204, f.p.data_segment());
        f.p.pokeb(f.p.data_segment(), 0x300, 0);
        Regs r;
        r.ax = 0x4B00;
        r.ds = r.es = f.p.data_segment();
        r.dx = 0x100;
        r.bx = 0x200;
        f.p.int86(0x21, r);
        EXPECT_EQ(dos.open_files(), 1u);  // the child's close left ours open
        // The child read through the shared entry: the position moved.
        EXPECT_EQ(f.seek(h.ax, 1, 0).ax, 4);
    });
    EXPECT_EQ(child_read, "data");
    EXPECT_EQ(dos.open_files(), 0u);
}

TEST_F(FilesTest, DiskErrorsReachTheCriticalErrorHandler) {
    write_host_file(c() / "OLD.TXT", "precious");
    struct Seen {
        uint8_t ah, al;
        uint16_t di;
        uint8_t critical_flag, indos;
    };
    std::vector<Seen> seen;
    uint8_t answer = 3;
    Regs failed, retried, ignored;
    bool after_abort = false;
    program("DISK", [&](TestProgram& p, int, char**) {
        // The handler takes answer by reference, so the steps below choose its reply by assigning
        // answer before the call that fails. The reply goes back to DOS in AL, and the handler
        // must be installed before the first planned error.
        p.setvect(0x24, p.bind_isr(0x10, [&](Regs& r) {
            FarPtr cf = Dos::critical_error_address(), in = Dos::indos_address();
            seen.push_back({r.ah, r.al, r.di, p.peekb(cf.seg, cf.off), p.peekb(in.seg, in.off)});
            r.al = answer;
        }, "critical error"));
        Files f{p};
        answer = 3;  // fail
        m.bios().plan_disk({1, 0x80, 0});
        failed = f.open("OLD.TXT", 0);
        answer = 1;  // retry: the second try works
        m.bios().plan_disk({1, 0x80, 0});
        retried = f.open("OLD.TXT", 2);
        answer = 0;  // ignore
        m.bios().plan_disk({1, 0x03, 0});
        // The handle was just opened, so the byte goes to offset 0 and replaces the p of
        // "precious".
        ignored = f.write(retried.ax, "!");
        answer = 2;  // abort: the program ends, the file is not truncated
        m.bios().plan_disk({1, 0x03, 0});
        // Abort ends the program inside this call, so the assignment after it must not run; the
        // handle from the retried open is closed by that ending.
        f.create("OLD.TXT");
        after_abort = true;
        return 0;
    });
    EXPECT_EQ(exec("DISK"), 0);
    EXPECT_EQ(dos.last_exit_type(), Dos::EXIT_CRITICAL);
    EXPECT_FALSE(after_abort);
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[0].ah & 0x81, 0x00);  // a disk error, reading
    EXPECT_EQ(seen[0].ah & 0x38, 0x38);  // fail, retry and ignore allowed
    EXPECT_EQ(seen[0].al, 2);            // drive C:
    EXPECT_EQ(seen[0].di, 0x02);         // not ready
    EXPECT_EQ(seen[0].critical_flag, 1);
    EXPECT_EQ(seen[0].indos, 0);
    EXPECT_EQ(seen[2].ah & 0x01, 0x01);  // writing
    EXPECT_EQ(seen[2].di, 0x00);         // write-protected
    EXPECT_TRUE(failed.cf());
    EXPECT_EQ(failed.ax, 83);
    EXPECT_FALSE(retried.cf());
    EXPECT_FALSE(ignored.cf());
    EXPECT_EQ(host_file("OLD.TXT"), "!recious");  // the ignored write went through; the abort cut nothing
    EXPECT_EQ(dos.open_files(), 0u);
    // The critical-error flag has to stay the byte just below the InDOS flag, because DOS programs
    // find the one from the address of the other.
    EXPECT_EQ(dos.critical_error_address().off, Dos::indos_address().off - 1);
}

}  // namespace
}  // namespace dostest
