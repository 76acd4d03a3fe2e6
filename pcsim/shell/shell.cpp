/*
 * Runs a command interpreter on DOS and BIOS calls. main installs its Ctrl-C handler and disk
 * transfer area, plays AUTOEXEC.BAT and the configured lines, then loops on read_line. Both batch
 * and prompt lines go through run_line, which expands variables, splits off the first word and
 * picks a built-in or run_program. Text and results travel through fixed buffers in the data
 * segment, so what one call leaves there must be read before the next reuses it. errorlevel_,
 * echo_ and cleared_ carry state from one command to later ones.
 */
#include "pcsim/shell/shell.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <sstream>

namespace pcsim {

namespace {

std::string upper(std::string s) {
    for (char& c : s) c = char(std::toupper(uint8_t(c)));
    return s;
}

std::string trim(const std::string& s) {
    size_t a = s.find_first_not_of(" \t");
    if (a == std::string::npos) return "";
    size_t b = s.find_last_not_of(" \t");
    return s.substr(a, b - a + 1);
}

// 1234567 -> "1,234,567", as DOS prints sizes.
std::string grouped(uint32_t v) {
    // Digits are taken from the right and the result is reversed at the end. The test on n keeps a
    // comma from following the last group, so 123 stays "123".
    std::string s = std::to_string(v), out;
    int n = 0;
    for (auto it = s.rbegin(); it != s.rend(); ++it) {
        if (n && n % 3 == 0) out += ',';
        out += *it;
        ++n;
    }
    return std::string(out.rbegin(), out.rend());
}

std::string pad_right(std::string s, size_t w) { return s.size() >= w ? s : s + std::string(w - s.size(), ' '); }
std::string pad_left(std::string s, size_t w) { return s.size() >= w ? s : std::string(w - s.size(), ' ') + s; }

std::string hex4(uint16_t v) {
    char b[8];
    std::snprintf(b, sizeof b, "%04X", v);
    return b;
}

}  // namespace

// 0x70 paragraphs give 0x700 bytes of data, enough for the highest buffer, FCB2 at 0x0640 with its
// 16 bytes. A buffer added beyond that needs a larger DATA_PARAGRAPHS.
pc::ImageLayout Shell::image() const {
    pc::ImageLayout l;
    l.code_paragraphs = 0x40;
    l.data_paragraphs = DATA_PARAGRAPHS;
    return l;
}

int Shell::main(int, char**) {
    // Ctrl-C at the prompt cancels the line, not the command interpreter.
    // Ctrl-C ends a program started from the prompt, never the prompt
    // itself: at the prompt DOS has shown "^C" and starts the read again, so
    // a fresh prompt goes first.
    setvect(0x23, bind_isr(0x0010,
                           [this](pc::Regs& r) {
                               pc::Regs saved = r;
                               pc::Regs q;
                               // Function 62h gives the PSP of the running process; if it is not
                               // the shell's own, a child was interrupted.
                               q.ah = 0x62;
                               int86(0x21, q);
                               bool child = q.bx != psp_segment();
                               if (!child && reading_) print(PROMPT);
                               r = saved;
                               // Carry is the handler's answer: set ends the child, clear lets the
                               // shell carry on. It has to follow the restore of r, which would
                               // overwrite it.
                               r.set_cf(child);
                           },
                           "COMMAND int 23h"));
    // Find-first and find-next deliver their matches to the transfer area, and cmd_dir and
    // is_folder read them at this offset.
    pc::Regs r;
    r.dx = DTA;
    dos(0x1A, r);

    // The file is opened once just to see whether it exists, because run_batch would print "File
    // not found" on a PC without one.
    if (int h = open_file("C:\\AUTOEXEC.BAT", 0); h >= 0) {
        close_file(h);
        run_batch("C:\\AUTOEXEC.BAT");
    }
    bool first = true;
    for (const std::string& line : cfg_.exec_lines) {
        if (!first) print("\r\n");
        first = false;
        print(PROMPT);
        print(line);
        print("\r\n");
        // EXIT among the configured lines hands the last program's exit code to the caller, while
        // EXIT typed at the prompt returns 0.
        if (!run_line(line)) return errorlevel_;
    }
    if (!cfg_.exec_lines.empty()) print("\r\n");
    for (;;) {
        print(PROMPT);
        std::string line = read_line();
        if (trim(line).empty()) continue;
        cleared_ = false;
        if (!run_line(line)) return 0;
        if (!cleared_) print("\r\n");  // a cleared screen starts with the prompt
    }
}

std::string Shell::read_line() {
    uint16_t ds = data_segment();
    // The first byte is the room for text including the carriage return, so 126 characters can be
    // typed. DOS puts the count, without the return, in the second byte and the text from the
    // third on.
    pokeb(ds, LINE_BUF, 127);
    pokeb(ds, LINE_BUF + 1, 0);
    pc::Regs r;
    r.dx = LINE_BUF;
    // Set just around the read, so that the Ctrl-C handler prints a new prompt for an interrupted
    // input line but not for an interrupted built-in such as TYPE.
    reading_ = true;
    dos(0x0A, r);
    reading_ = false;
    uint8_t n = peekb(ds, LINE_BUF + 1);
    std::string s;
    for (uint8_t i = 0; i < n; ++i) s += char(peekb(ds, uint16_t(LINE_BUF + 2 + i)));
    print("\n");  // DOS echoed the carriage return only
    return s;
}

// Replaces %ERRORLEVEL% in any letter case; other percent signs stay as they are, except that in a
// batch file "%%" becomes "%". With an exit code of 2, "echo %errorlevel%" becomes "echo 2", and
// in a batch "%%ERRORLEVEL%%" comes out as the literal "%ERRORLEVEL%", since the output is not
// scanned again.
std::string Shell::expand(const std::string& line) const {
    std::string out;
    for (size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '%') {
            if (in_batch_ && i + 1 < line.size() && line[i + 1] == '%') {
                out += '%';
                ++i;
                continue;
            }
            static const std::string EL = "%ERRORLEVEL%";
            if (upper(line.substr(i, EL.size())) == EL) {
                out += std::to_string(errorlevel_);
                // One less than the length, because the loop adds the last step itself.
                i += EL.size() - 1;
                continue;
            }
        }
        out += line[i];
    }
    return out;
}

bool Shell::run_line(std::string line) {
    line = trim(expand(line));
    if (line.empty()) return true;
    // A dot or slash ends the command word as a blank does, so "DIR/W" splits into "DIR" and "/W",
    // and "ECHO." into "ECHO" and ".".
    size_t end = 0;
    while (end < line.size() && line[end] != ' ' && line[end] != '\t' && line[end] != '.' && line[end] != '/')
        ++end;
    std::string word = upper(line.substr(0, end));
    std::string rest = line.substr(end);
    bool dot = !rest.empty() && rest[0] == '.';
    // A program may be named with its extension ("GVH.EXE").
    if (dot && word != "ECHO") {
        // For "gvh.exe a b" the extension is cut off, leaving the word GVH and the rest " a b".
        // ECHO is exempt because its dot has a meaning of its own.
        size_t sp = rest.find_first_of(" \t/");
        std::string ext = upper(rest.substr(0, sp));
        if (ext == ".EXE" || ext == ".COM") {
            rest = sp == std::string::npos ? "" : rest.substr(sp);
            dot = false;
        }
    }
    // Built-ins other than ECHO get the trimmed text. run_program gets rest untrimmed, so the
    // child's command tail keeps its leading blank, as is usual under DOS.
    std::string args = trim(rest);

    if (word == "EXIT") return false;
    if (word == "CLS") cmd_cls();
    else if (word == "DIR") cmd_dir(args);
    else if (word == "TYPE") cmd_type(args);
    else if (word == "ECHO") cmd_echo(dot ? rest.substr(1) : (rest.empty() ? "" : rest.substr(1)), dot);
    else if (word == "VER") cmd_ver();
    else if (word == "MEM") cmd_mem();
    else if (word == "HELP") cmd_help();
    else if (word == "REM") {}
    else if (word.size() == 2 && word[1] == ':' && args.empty()) {
        if (word != "C:") print("Invalid drive\r\n");
    } else run_program(word, rest);
    return true;
}

// Reads the whole file before running its first line, because commands such as TYPE reuse IO_BUF
// and the handle need not stay open while programs run.
void Shell::run_batch(const std::string& name) {
    int h = open_file(name, 0);
    if (h < 0) {
        print("File not found\r\n");
        return;
    }
    std::string text;
    for (;;) {
        int n = read_file(h, IO_BUF, 512);
        if (n <= 0) break;
        for (int i = 0; i < n; ++i) text += char(peekb(data_segment(), uint16_t(IO_BUF + i)));
        // Checked after a block is added, so reading stops at the first block that takes the text
        // past 64K; what was read so far still runs.
        if (text.size() > 64 * 1024) break;
    }
    close_file(h);
    // Ctrl-Z marks the end of a DOS text file; anything behind it is dropped.
    if (auto z = text.find('\x1A'); z != std::string::npos) text.resize(z);
    // Changes how expand treats "%%", so it must be set before the first run_line and cleared
    // after the last.
    in_batch_ = true;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t nl = text.find_first_of("\r\n", pos);
        std::string line = text.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos);
        pos = nl == std::string::npos ? text.size() : nl + 1;
        // CR LF counts as one line end; a lone CR or LF ends a line too.
        if (nl != std::string::npos && text[nl] == '\r' && pos < text.size() && text[pos] == '\n') ++pos;
        std::string t = trim(line);
        // Blank lines and lines starting with a colon, the labels of batch files, are neither
        // echoed nor run.
        if (t.empty() || t[0] == ':') continue;
        bool quiet = t[0] == '@';
        if (quiet) t = trim(t.substr(1));
        // echo_ is looked at afresh for each line, so ECHO OFF silences the lines after it, while
        // '@' hides just its own line.
        if (echo_ && !quiet) {
            print(PROMPT);
            print(t);
            print("\r\n");
        }
        // EXIT ends the batch alone: nothing is returned to main, which goes on to the configured
        // lines and the prompt.
        if (!run_line(t)) break;
    }
    in_batch_ = false;
    if (echo_) print("\r\n");
}

void Shell::cmd_cls() {
    // main resets this before a typed line and leaves out the blank line after it when it is set,
    // so the prompt lands on the top row.
    cleared_ = true;
    pc::Regs r;
    // Function 0Fh returns the column count in AH and the active page in BH.
    r.ah = 0x0F;
    int86(0x10, r);
    uint8_t cols = r.ah ? r.ah : 80, page = r.bh;
    pc::Regs s;
    // Scrolling with AL = 0 blanks the whole window, here rows 0 to 24 across the full width, with
    // attribute 7. It does not move the cursor, so the cursor is sent to the top left separately
    // below.
    s.ah = 0x06;
    s.al = 0;
    s.bh = 0x07;
    s.cx = 0;
    s.dh = 24;
    s.dl = uint8_t(cols - 1);
    int86(0x10, s);
    pc::Regs c;
    c.ah = 0x02;
    c.bh = page;
    c.dx = 0;
    int86(0x10, c);
}

void Shell::cmd_dir(const std::string& args) {
    // Switches (/W, /P) change only the layout elsewhere; here they are ignored.
    std::string pattern;
    // With several names the last one counts.
    std::istringstream words(args);
    for (std::string w; words >> w;)
        if (w[0] != '/') pattern = w;
    // For "C:\SUB\*.TXT" the drive and leading backslash go first, leaving the pattern "SUB\*.TXT"
    // and the folder "SUB". "SUB\" and a plain "SUB" that is a folder both turn into "SUB\*.*".
    if (pattern.size() >= 2 && pattern[1] == ':') pattern = pattern.substr(2);
    // The current directory is always the root.
    while (!pattern.empty() && pattern[0] == '\\') pattern = pattern.substr(1);
    // A folder named on its own, or with a trailing backslash, is listed
    // whole; otherwise the folder is the part before the last backslash.
    std::string folder;
    bool whole_folder = false;
    if (!pattern.empty() && pattern.back() == '\\') {
        while (!pattern.empty() && pattern.back() == '\\') pattern.pop_back();
        folder = pattern;
        whole_folder = true;
    } else if (!pattern.empty() && pattern.find_first_of("*?") == std::string::npos && is_folder(pattern)) {
        folder = pattern;
        whole_folder = true;
    } else if (auto bs = pattern.rfind('\\'); bs != std::string::npos) {
        folder = pattern.substr(0, bs);
    }
    if (whole_folder) pattern = folder.empty() ? "*.*" : folder + "\\*.*";
    if (pattern.empty()) pattern = "*.*";
    print(" Volume in drive C has no label\r\n");
    print(" Directory of  C:\\" + upper(folder) + "\r\n\r\n");
    pc::Regs r = find_first(pattern);
    // DOS error 3 means the folder itself does not exist. Other failures, such as no match, skip
    // the loop and are handled by the count of files.
    if (r.cf() && r.ax == 3) {
        print("Path not found\r\n");
        return;
    }
    int files = 0;
    uint32_t bytes = 0;
    uint16_t ds = data_segment();
    while (!r.cf()) {
        // In a find record the attribute is at 15h, time at 16h, date at 18h, the 32-bit size in
        // two words from 1Ah, and the name with its NUL at 1Eh.
        std::string name = get_guest_string(ds, DTA + 0x1E, 13);
        uint8_t attr = peekb(ds, DTA + 0x15);
        uint16_t time = peek(ds, DTA + 0x16), date = peek(ds, DTA + 0x18);
        uint32_t size = peek(ds, DTA + 0x1A) | (uint32_t(peek(ds, DTA + 0x1C)) << 16);
        if (name != "." && name != "..") {
            std::string base = name, ext;
            // A dot in first place does not split the name, so the base is never empty on its
            // account.
            if (auto d = name.find('.'); d != std::string::npos && d > 0) {
                base = name.substr(0, d);
                ext = name.substr(d + 1);
            }
            std::string size_col = (attr & 0x10) ? "<DIR>    " : pad_left(std::to_string(size), 9);
            // Time holds the hour in the top 5 bits and minutes in the next 6; date holds years
            // since 1980, month and day. Time 0x6D20 is 13:41 and prints as 1:41p, and date 0x166F
            // is year 11, month 3, day 15 and prints as 3-15-91. Hour 0 shows as 12 with 'a'.
            int hour = time >> 11, minute = (time >> 5) & 63;
            char when[32];
            std::snprintf(when, sizeof when, "%2d-%02d-%02d  %2d:%02d%c", (date >> 5) & 15, date & 31,
                          ((date >> 9) + 80) % 100, hour % 12 == 0 ? 12 : hour % 12, minute, hour < 12 ? 'a' : 'p');
            print(pad_right(base, 8) + " " + pad_right(ext, 3) + " " + size_col + " " + when + "\r\n");
            // Folders count as files in the total but add no bytes.
            ++files;
            if (!(attr & 0x10)) bytes += size;
        }
        pc::Regs n;
        // Find-next continues from the search state DOS keeps in the transfer area, so nothing in
        // this loop may start another search.
        r = dos(0x4F, n);
    }
    // An empty folder listed whole shows a total of 0 files; a pattern that matches nothing is
    // reported as not found.
    if (files == 0 && !whole_folder) {
        print("File not found\r\n");
        return;
    }
    print(pad_left(std::to_string(files), 9) + " File(s) " + pad_left(grouped(bytes), 10) + " bytes\r\n");
}

pc::Regs Shell::find_first(const std::string& pattern) {
    put_guest_string(NAME_BUF, pattern);
    pc::Regs r;
    r.cx = 0x10;  // directories too
    r.dx = NAME_BUF;
    return dos(0x4E, r);
}

// The lookup overwrites the transfer area, so cmd_dir calls this before it starts its own search.
bool Shell::is_folder(const std::string& name) {
    pc::Regs r = find_first(name);
    return !r.cf() && (peekb(data_segment(), DTA + 0x15) & 0x10);
}

void Shell::cmd_type(const std::string& args) {
    if (args.empty()) {
        print("Required parameter missing\r\n");
        return;
    }
    int h = open_file(args, 0);
    if (h < 0) {
        print("File not found - " + upper(args) + "\r\n");
        return;
    }
    uint16_t ds = data_segment();
    for (;;) {
        int n = read_file(h, IO_BUF, 512);
        if (n <= 0) break;
        // A Ctrl-Z ends the text: the bytes before it are written and the rest of the file is not
        // read.
        int shown = n;
        for (int i = 0; i < n; ++i)
            if (peekb(ds, uint16_t(IO_BUF + i)) == 0x1A) { shown = i; break; }
        // The block is written straight from IO_BUF, with no need to copy it through print's
        // buffer.
        pc::Regs w;
        w.bx = 1;
        w.cx = uint16_t(shown);
        w.dx = IO_BUF;
        dos(0x40, w);
        if (shown < n) break;
    }
    close_file(h);
}

// The text arrives without the one separator after ECHO and is printed untrimmed, so further
// blanks survive. With the dot form, "ECHO." prints an empty line and "ECHO.ON" prints ON instead
// of switching.
void Shell::cmd_echo(const std::string& text, bool dot) {
    std::string t = trim(text);
    if (!dot && t.empty()) {
        print(echo_ ? "ECHO is on\r\n" : "ECHO is off\r\n");
        return;
    }
    if (!dot && upper(t) == "ON") { echo_ = true; return; }
    if (!dot && upper(t) == "OFF") { echo_ = false; return; }
    print(text + "\r\n");
}

void Shell::cmd_ver() {
    pc::Regs r = dos(0x30);
    char b[64];
    // AL is the major and AH the minor version, so 3 and 30 print as 3.30.
    std::snprintf(b, sizeof b, "\r\npcsim DOS Version %u.%02u\r\n", unsigned(r.al), unsigned(r.ah));
    print(b);
}

// Tries the cheapest source first: the reserved owner values, then the name in the block header,
// then the path behind the environment. "?" means none of them gave a name.
std::string Shell::owner_name(uint16_t owner) {
    if (owner == 0) return "(free)";
    if (owner == 8) return "(DOS)";
    // The name DOS keeps in the owner's block header, when it keeps one.
    std::string n;
    // The header is the paragraph just below the owner's segment and has 8 name bytes at offset 8.
    // One unprintable byte discards the whole name, since a DOS that keeps none may leave other
    // data there.
    for (uint16_t i = 0; i < 8; ++i) {
        uint8_t c = peekb(uint16_t(owner - 1), uint16_t(8 + i));
        if (c == 0) break;
        if (c < 0x20 || c > 0x7E) { n.clear(); break; }
        n += char(c);
    }
    if (!n.empty()) return n;
    // The first process is its own parent: DOS's own.
    if (peek(owner, 0x16) == owner) return "(DOS)";
    // Otherwise the program's path at the end of its environment.
    uint16_t env = peek(owner, 0x2C);
    if (env == 0) return "?";
    // Two NULs in a row end the environment strings; a word count follows, then the program's
    // path. With off on the first NUL, the count is at off + 2 and the path at off + 4. The limit
    // stops the scan when no such pair turns up.
    uint16_t off = 0;
    while (off < 0x7FF0 && !(peekb(env, off) == 0 && peekb(env, uint16_t(off + 1)) == 0)) ++off;
    if (off >= 0x7FF0 || peek(env, uint16_t(off + 2)) == 0) return "?";
    std::string path = get_guest_string(env, uint16_t(off + 4), 80);
    // "C:\DOS\GVH.EXE" is cut to "GVH".
    if (auto s = path.find_last_of("\\:"); s != std::string::npos) path = path.substr(s + 1);
    if (auto d = path.find('.'); d != std::string::npos) path = path.substr(0, d);
    return path.empty() ? "?" : upper(path);
}

void Shell::cmd_mem() {
    pc::Regs r = dos(0x52);
    // Function 52h returns ES:BX, and the word just before that address is the segment of the
    // first memory control block.
    uint16_t seg = peek(r.es, uint16_t(r.bx - 2));
    print("\r\n Block    Bytes  Owner  Program   Use\r\n");
    uint32_t free_bytes = 0, largest = 0;
    // The bound ends the walk even if a damaged chain loops back on itself.
    for (int guard = 0; guard < 4096; ++guard) {
        uint8_t sig = peekb(seg, 0);
        if (sig != 'M' && sig != 'Z') {
            print("Memory control blocks damaged\r\n");
            return;
        }
        uint16_t owner = peek(seg, 1), size = peek(seg, 3);
        uint32_t bytes = uint32_t(size) * 16;
        // A block whose owner is the segment right after its own header holds that program's PSP.
        // If the owner's environment word at 2Ch points there instead, it is the environment.
        std::string use = owner == 0 ? "" : owner == 8 ? "system" : owner == uint16_t(seg + 1) ? "program"
                          : peek(owner, 0x2C) == uint16_t(seg + 1)                          ? "environment"
                                                                                             : "data";
        if (owner == 0) {
            free_bytes += bytes;
            largest = std::max(largest, bytes);
        }
        print(" " + hex4(uint16_t(seg)) + "  " + pad_left(grouped(bytes), 8) + "  " +
              (owner ? hex4(owner) : std::string("    ")) + "   " + pad_right(owner_name(owner), 9) + " " + use +
              "\r\n");
        if (sig == 'Z') break;
        // The size leaves out the header paragraph: a header at 0x1000 with size 0x20 covers 512
        // bytes and the next header is at 0x1021.
        seg = uint16_t(seg + size + 1);
    }
    print("\r\n" + pad_left(grouped(free_bytes), 10) + " bytes free\r\n" + pad_left(grouped(largest), 10) +
          " largest free block\r\n");
}

void Shell::cmd_help() {
    print("Commands:\r\n"
          "  CLS      clear the screen\r\n"
          "  DIR      list the files on drive C:\r\n"
          "  ECHO     show a line of text, or ECHO ON / ECHO OFF\r\n"
          "  EXIT     leave this command interpreter\r\n"
          "  HELP     this list\r\n"
          "  MEM      memory blocks and their owners (resident programs too)\r\n"
          "  TYPE     show a text file\r\n"
          "  VER      the DOS version\r\n");
    // This list is for display; run_program does not consult it.
    if (!cfg_.programs.empty()) {
        std::string line = "Programs:";
        for (auto& p : cfg_.programs) line += " " + p;
        print(line + "\r\n");
    }
    print("%ERRORLEVEL% is the exit code of the last program.\r\n");
}

void Shell::run_program(const std::string& name, const std::string& args) {
    uint16_t ds = data_segment();
    put_guest_string(NAME_BUF, name);
    // Length byte, 126 characters and the closing carriage return make 128 bytes, the size of the
    // command tail area in a PSP. Longer arguments are cut.
    std::string tail = args.substr(0, 126);
    pokeb(ds, TAIL, uint8_t(tail.size()));
    for (size_t i = 0; i < tail.size(); ++i) pokeb(ds, uint16_t(TAIL + 1 + i), uint8_t(tail[i]));
    pokeb(ds, uint16_t(TAIL + 1 + tail.size()), 0x0D);
    // The first two names of the tail go in the child's FCBs, for programs
    // that take their file names from there.
    uint16_t si = uint16_t(TAIL + 1);
    for (uint16_t fcb : {FCB1, FCB2}) {
        for (uint16_t i = 0; i < 16; ++i) pokeb(ds, uint16_t(fcb + i), 0);
        pc::Regs p;
        p.ax = 0x2901;  // pass over leading separators
        p.ds = ds;
        p.si = si;
        p.es = ds;
        p.di = fcb;
        // Function 29h returns SI just past the name it parsed, so the second pass starts where
        // the first stopped.
        p = dos(0x29, p);
        si = p.si;
    }
    // The block is the environment segment followed by far pointers to the tail and the two FCBs,
    // with offset before segment. A zero environment means inherit.
    poke(ds, EXEC_BLOCK + 0, 0);  // the child gets a copy of our environment
    poke(ds, EXEC_BLOCK + 2, TAIL);
    poke(ds, EXEC_BLOCK + 4, ds);
    poke(ds, EXEC_BLOCK + 6, FCB1);
    poke(ds, EXEC_BLOCK + 8, ds);
    poke(ds, EXEC_BLOCK + 10, FCB2);
    poke(ds, EXEC_BLOCK + 12, ds);
    pc::Regs r;
    r.al = 0;
    r.dx = NAME_BUF;
    r.bx = EXEC_BLOCK;
    // With AL = 0 the call loads and runs the child, and comes back when it has ended or could not
    // start.
    r = dos(0x4B, r);
    if (r.cf()) {
        if (r.ax == 8) print("Insufficient memory\r\n");
        else print("Bad command or file name\r\n");
        // A program that did not start leaves errorlevel_ as it was.
        return;
    }
    // DOS hands out the exit code once, so it is fetched right after the child ends; AL is the
    // code.
    pc::Regs e = dos(0x4D);
    errorlevel_ = e.al;
}

}  // namespace pcsim
