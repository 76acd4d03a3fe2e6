// File names from a program, through the DOS file calls on drive C:
// create (3Ch, 5Bh), open (3Dh), delete (41h), attributes (43h) and search
// (4Eh/4Fh). Drive C: is a folder with a sibling folder next to it and links
// inside it that lead there, a dangling link, a subfolder and a named pipe.
// Whatever the names, nothing outside the drive folder is created, opened
// for writing, changed or removed, every handle a call gave back can be
// closed, and the machine neither faults nor hangs.
//
// The input is a list of calls: a byte choosing the call, a byte for AL or
// CX, then the name up to a zero byte.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <string_view>

#include "fuzz/targets.h"
#include "platform/dos/dos.h"
#include "platform/machine.h"

namespace gvfuzz {

namespace fs = std::filesystem;

namespace {

// What the file outside holds; a handle that reads it was opened outside.
constexpr std::string_view CANARY = "canary outside drive C:";

// The scratch place: base/C is the drive, base/outside must stay as it is.
// The drive is made afresh for every input, so a folder in memory is much
// quicker than one on disk.
const fs::path& base_dir() {
    static const fs::path base = [] {
        const fs::path shm = "/dev/shm";
        const fs::path tmp = ::access(shm.c_str(), W_OK) == 0 ? shm : fs::temp_directory_path();
        // libFuzzer leaves without running exit handlers; what runs that
        // ended so left behind goes now.
        std::error_code ec;
        for (auto& e : fs::directory_iterator(tmp, ec)) {
            const std::string name = e.path().filename().string();
            if (name.rfind("gvfuzz_dos_", 0) != 0) continue;
            const long pid = std::atol(name.c_str() + 11);
            if (pid > 0 && ::kill(pid_t(pid), 0) != 0 && errno == ESRCH) fs::remove_all(e.path(), ec);
        }
        fs::path p = tmp / ("gvfuzz_dos_" + std::to_string(::getpid()));
        fs::remove_all(p);
        fs::create_directories(p / "outside");
        std::ofstream(p / "outside" / "SECRET.TXT") << CANARY;
        return p;
    }();
    // Registered once the path exists, so it runs before the path is destroyed.
    static const bool cleanup = std::atexit([] { std::error_code ec; fs::remove_all(base, ec); }) == 0;
    (void)cleanup;
    return base;
}

void drive_fresh(const fs::path& base) {
    const fs::path c = base / "C";
    fs::remove_all(c);
    fs::create_directories(c / "SUB");
    std::ofstream(c / "READ.ME") << "inside";
    std::ofstream(c / "SUB" / "FILE.TXT") << "inside too";
    fs::create_directory_symlink("../outside", c / "LINK");
    fs::create_directory_symlink(base / "outside", c / "ABS");
    fs::create_directory_symlink("../../outside", c / "SUB" / "UP");
    fs::create_symlink("../outside/SECRET.TXT", c / "LFILE.TXT");
    fs::create_symlink("../outside/NEW.TXT", c / "NEW.TXT");  // dangling: creating through it would land outside
    ::mkfifo((c / "PIPE").c_str(), 0644);
}

// Everything under `base` but the drive folder: names, kinds, sizes, modes,
// times of change and contents.
std::map<std::string, std::string> outside_state(const fs::path& base) {
    std::map<std::string, std::string> out;
    for (auto it = fs::recursive_directory_iterator(base); it != fs::recursive_directory_iterator(); ++it) {
        const fs::path rel = fs::relative(it->path(), base);
        if (*rel.begin() == "C") {
            if (it->is_directory() && !it->is_symlink()) it.disable_recursion_pending();
            continue;
        }
        struct stat st{};
        ::lstat(it->path().c_str(), &st);
        std::string v = std::to_string(st.st_mode) + " " + std::to_string(st.st_size) + " " +
                        std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec) + " " +
                        std::to_string(st.st_ctim.tv_sec) + "." + std::to_string(st.st_ctim.tv_nsec);
        if (S_ISREG(st.st_mode)) {
            std::ifstream f(it->path(), std::ios::binary);
            v += " " + std::string(std::istreambuf_iterator<char>(f), {});
        }
        out[rel.string()] = v;
    }
    return out;
}

constexpr uint16_t NAME_SEG = 0x8000;  // free memory above the root process
constexpr size_t NAME_LIMIT = 200;       // past DOS's 128, to reach the refusal of long paths

}  // namespace

int fuzz_dos_names(const uint8_t* data, size_t size) {
    const fs::path& base = base_dir();
    drive_fresh(base);
    const auto before = outside_state(base);

    bool done = false, bad_handle = false, opened_outside = false;
    {
        pc::Machine m;
        pc::Dos& dos = pc::Dos::install(m, pc::Dos::Config{base / "C"});
        m.start([&] {
            size_t i = 0;
            while (i < size) {
                const uint8_t op = data[i++];
                const uint8_t arg = i < size ? data[i++] : 0;
                size_t n = 0;
                while (i < size && data[i] != 0 && n < NAME_LIMIT) m.mem().wr8(NAME_SEG, uint16_t(n++), data[i++]);
                if (i < size && data[i] == 0) ++i;
                m.mem().wr8(NAME_SEG, uint16_t(n), 0);

                pc::Regs r;
                r.ds = NAME_SEG;
                r.dx = 0;
                switch (op % 7) {
                case 0: r.ah = 0x3C; r.cx = arg; break;
                case 1: r.ah = 0x5B; r.cx = arg; break;
                case 2: r.ah = 0x3D; r.al = arg; break;
                case 3: r.ah = 0x41; break;
                case 4: r.ah = 0x43; r.al = 0; break;
                case 5: r.ah = 0x43; r.al = 1; r.cx = arg; break;
                default: r.ah = 0x4E; r.cx = arg; break;
                }
                const uint8_t fn = r.ah;
                m.int86(0x21, r);
                if (r.cf()) continue;
                if (fn == 0x3C || fn == 0x5B || fn == 0x3D) {
                    // A handle: read what it leads to, write a little through
                    // it (where it may) and close it.
                    const uint16_t h = r.ax;
                    pc::Regs rd;
                    rd.ah = 0x3F;
                    rd.bx = h;
                    rd.cx = uint16_t(CANARY.size());
                    rd.ds = NAME_SEG;
                    rd.dx = 0x1000;
                    m.int86(0x21, rd);
                    if (!rd.cf() && rd.ax == CANARY.size()) {
                        std::string got(CANARY.size(), ' ');
                        m.mem().read_block(pc::Memory::linear(NAME_SEG, 0x1000), got.data(), got.size());
                        if (got == CANARY) opened_outside = true;
                    }
                    pc::Regs sk;
                    sk.ah = 0x42;
                    sk.al = 0;
                    sk.bx = h;
                    m.int86(0x21, sk);
                    pc::Regs w;
                    w.ah = 0x40;
                    w.bx = h;
                    w.cx = 4;
                    w.ds = NAME_SEG;
                    w.dx = 0;
                    m.int86(0x21, w);
                    pc::Regs c;
                    c.ah = 0x3E;
                    c.bx = h;
                    m.int86(0x21, c);
                    if (c.cf()) bad_handle = true;
                } else if (fn == 0x4E) {
                    for (int k = 0; k < 4; ++k) {
                        pc::Regs next;
                        next.ah = 0x4F;
                        m.int86(0x21, next);
                        if (next.cf()) break;
                    }
                }
            }
            done = true;
        });
        m.run_until_done(3600 * pc::SEC);
        if (!m.faults().empty()) fuzz_fail("dos_names", "machine fault: " + m.faults().front().message, data, size);
        if (!done) fuzz_fail("dos_names", "the calls did not end within an hour of virtual time", data, size);
        if (opened_outside) fuzz_fail("dos_names", "a handle read the file outside the drive folder", data, size);
        if (bad_handle) fuzz_fail("dos_names", "a handle given back could not be closed", data, size);
        if (dos.open_files() != 0) fuzz_fail("dos_names", "host files left open after every close", data, size);
    }
    if (outside_state(base) != before) fuzz_fail("dos_names", "something outside the drive folder changed", data, size);
    return 0;
}

}  // namespace gvfuzz
