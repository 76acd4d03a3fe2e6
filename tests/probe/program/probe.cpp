/*
 * Puts a fixed series of questions to the BIOS, DOS and the serial ports and gathers the answers
 * as text in one Report buffer, which goes to disk only at the end. main takes one of two paths:
 * ARGS dumps just the command line and appends it, while the full run makes the file anew. The
 * probes share the buffer and the machine itself, so their order matters: probe_video leaves a
 * cleared text screen, and probe_keys writes its prompt there. Names and file data reach DOS
 * through a small block in the data segment, filled by put_name and file_write before the calls
 * that use it.
 */
#include "tests/probe/program/probe.h"

#include "tests/probe/program/keys.h"

namespace probe {

namespace {

constexpr uint16_t BDA = 0x40;
// DS offsets: names and file data pass to DOS through here (the DOS build
// reserves 240h bytes there).
constexpr uint16_t DATA_NAME = 0x0000;
// A name and its closing zero have the 40h bytes below this offset, so names may have at most 63
// characters; put_name does not check.
constexpr uint16_t DATA_CHUNK = 0x0040;
constexpr uint16_t CHUNK_SIZE = 0x0200;
static_assert(DATA_CHUNK + CHUNK_SIZE <= 0x240, "the DOS build's data block");
// Further keys of a group are still read, but not reported.
constexpr int MAX_KEYS_PER_GROUP = 6;
// Bounds the walk in probe_memory_blocks, so a chain that loops back on itself still ends.
constexpr int MAX_BLOCKS = 64;
constexpr uint16_t COM1 = 0x3F8;

// Case counts. The loop stops at the first difference or at the end of a, so "ARG" against "ARGS"
// ends up comparing 0 with 'S' and fails.
bool same(const char* a, const char* b) {
    while (*a && *a == *b) ++a, ++b;
    return *a == *b;
}

const char* yes_no(bool v) { return v ? "yes" : "no"; }

}  // namespace

pc::ImageLayout Probe::image() const {
    pc::ImageLayout l;
    // Paragraphs are 16 bytes: 2048 bytes of code, and below it 1024 of data, which covers the
    // 240h that names and chunks use.
    l.code_paragraphs = 0x80;
    l.data_paragraphs = 0x40;
    return l;
}

int Probe::main(int argc, char** argv) {
    if (argc >= 2 && same(argv[1], "ARGS")) {
        probe_argv(argc, argv);
        uint16_t h;
        if (!file_open(REPORT_FILE, true, h)) return 1;
        file_write(h, out_.data(), out_.size());
        file_close(h);
        return 0;
    }
    // The data area is read first, since the mode set, the stored keys and the serial set-up below
    // all change it.
    probe_bios_data();
    probe_equipment();
    probe_video();
    probe_keys();
    probe_timer();
    probe_serial();
    probe_dos();
    probe_memory_blocks();
    probe_psp();
    if (out_.overflowed()) out_.line("report").text("cut short").end();
    uint16_t h;
    // Opened only after the probes, so the handle table listed by probe_psp does not include the
    // report itself.
    if (!file_open(REPORT_FILE, false, h)) return 1;
    file_write(h, out_.data(), out_.size());
    file_close(h);
    // Said after the close, so whoever waits for this text on the screen finds the file already
    // closed.
    say(DONE_TEXT);
    say("\r\n");
    return 0;
}

// ---- BIOS data area ------------------------------------------------------

void Probe::probe_bios_data() {
    struct Field {
        const char* name;
        uint16_t offset;
        uint8_t size;  // 1 or 2 bytes
    };
    // Table order is report order. The offset stands both in the name and in the second column,
    // and the two must agree.
    static const Field FIELDS[] = {
        {"bda.0010 equipment", 0x10, 2}, {"bda.0013 memory kb", 0x13, 2},
        {"bda.0049 video mode", 0x49, 1}, {"bda.004A columns", 0x4A, 2},
        {"bda.004C page size", 0x4C, 2},  {"bda.004E page offset", 0x4E, 2},
        {"bda.0060 cursor shape", 0x60, 2}, {"bda.0062 active page", 0x62, 1},
        {"bda.0063 crtc port", 0x63, 2},  {"bda.0065 mode register", 0x65, 1},
        {"bda.0066 palette", 0x66, 1},    {"bda.0084 rows less one", 0x84, 1},
        {"bda.0085 character height", 0x85, 2}, {"bda.0087 video control", 0x87, 1},
        {"bda.0088 video switches", 0x88, 1}, {"bda.0089 video flags", 0x89, 1},
        {"bda.0017 shift flags", 0x17, 1}, {"bda.0018 shift flags 2", 0x18, 1},
        {"bda.001A buffer head", 0x1A, 2}, {"bda.001C buffer tail", 0x1C, 2},
        {"bda.0080 buffer start", 0x80, 2}, {"bda.0082 buffer end", 0x82, 2},
        {"bda.0096 keyboard mode", 0x96, 1}, {"bda.0097 keyboard leds", 0x97, 1},
        {"bda.0071 break flag", 0x71, 1},
    };
    for (const Field& f : FIELDS) {
        out_.line(f.name);
        // Two hex digits per byte, so the width of the value shows the size of the field.
        if (f.size == 1) out_.hex(peekb(BDA, f.offset), 2);
        else out_.hex(peek(BDA, f.offset), 4);
        out_.end();
    }
    auto words = [&](const char* name, uint16_t offset, int count) {
        out_.line(name);
        for (int i = 0; i < count; ++i) {
            if (i) out_.ch(' ');
            out_.hex(peek(BDA, uint16_t(offset + i * 2)), 4);
        }
        out_.end();
    };
    words("bda.0000 com ports", 0x00, 4);
    words("bda.0008 lpt ports", 0x08, 3);
    // One word for each of eight video pages, row in the high byte and column in the low one.
    words("bda.0050 cursors", 0x50, 8);
}

// These services normally return the words at 0040:0010 and 0040:0013, so a BIOS that answers
// otherwise shows up against the bda lines.
void Probe::probe_equipment() {
    pc::Regs r;
    int86(0x11, r);
    out_.line("int11 equipment").hex(r.ax, 4).end();
    r = pc::Regs{};
    int86(0x12, r);
    out_.line("int12 memory kb").hex(r.ax, 4).end();
}

// ---- video ----------------------------------------------------------------

pc::Regs Probe::video(uint8_t ah, uint8_t al) {
    pc::Regs r;
    r.ah = ah;
    r.al = al;
    r.bh = 0;
    int86(0x10, r);
    return r;
}

// One BIOS call per character, so CR, LF, BS and BEL are acted on by the BIOS under test. BL is a
// colour for graphics modes only; in text the cell keeps its attribute.
void Probe::teletype(const char* s) {
    for (; *s; ++s) {
        pc::Regs r;
        r.ah = 0x0E;
        r.al = uint8_t(*s);
        r.bh = 0;
        r.bl = 0x07;
        int86(0x10, r);
    }
}

// Rows and columns count from 0, so the last line of the screen is row 24.
void Probe::cursor_to(uint8_t row, uint8_t col) {
    pc::Regs r;
    r.ah = 0x02;
    r.bh = 0;
    r.dh = row;
    r.dl = col;
    int86(0x10, r);
}

// Asks the BIOS for the position instead of working it out; the numbers reported count from 0.
void Probe::report_cursor(const char* name) {
    pc::Regs r = video(0x03);
    out_.line(name).text("row ").dec(r.dh).text(" col ").dec(r.dl).end();
}

void Probe::probe_video() {
    pc::Regs r = video(0x0F);
    // Bit 7 can carry the "screen not cleared" flag of the last mode set, so it is masked off
    // before the comparison with 7. The report line still shows AL whole.
    uint8_t mode = r.al & 0x7F;
    out_.line("int10.0F before").text("mode ").hex(r.al, 2).text(" columns ").dec(r.ah).text(" page ").dec(r.bh).end();
    r = video(0x03);
    out_.line("int10.03 before").text("cursor ").hex(r.dx, 4).text(" shape ").hex(r.cx, 4).end();
    r = video(0x08);
    out_.line("int10.08 before").hex(r.ax, 4).end();

    // A known screen: the mode the machine is in, set anew.
    uint8_t text_mode = mode == 7 ? 7 : 3;
    // Clears the screen and homes the cursor; the positions and checksums below count on that
    // start.
    video(0x00, text_mode);
    r = video(0x0F);
    out_.line("int10.0F after mode set").text("mode ").hex(r.al, 2).text(" columns ").dec(r.ah).text(" page ").dec(r.bh).end();
    r = video(0x03);
    out_.line("int10.03 after mode set").text("cursor ").hex(r.dx, 4).text(" shape ").hex(r.cx, 4).end();
    r = video(0x08);
    out_.line("int10.08 after mode set").hex(r.ax, 4).end();

    // From 0,0 this should end at row 1, column 5.
    teletype("Hello\r\nworld");
    report_cursor("tty after CR LF");
    // Backspace moves without erasing: from column 5 the cursor goes 6, 7, 6, 7, 6, 5, and "AC"
    // stays on the screen.
    teletype("AB\bC\b\b");
    report_cursor("tty after BS");
    teletype("\x07");
    report_cursor("tty after BEL");
    // Shows whether a backspace at column 0 stays put or climbs to the row above.
    teletype("\r\b");
    report_cursor("tty BS at column 0");
    // Five digits fit in columns 75 to 79, the other five wrap, and the cursor should end at row
    // 3, column 5.
    cursor_to(2, 75);
    teletype("0123456789");
    report_cursor("tty wrap at column 80");
    // Two scrolls: CR LF on the last row, then a bare LF, which keeps column 8. "once more" adds
    // nine, so the cursor should end at row 24, column 17.
    cursor_to(23, 0);
    teletype("row 24\r\nrow 25\r\nscrolled\nonce more");
    report_cursor("tty scroll at row 25");

    // Windows: up with attributes, down, a clear, one line past the bottom.
    auto window = [&](uint8_t ah, uint8_t lines, uint8_t attr, uint8_t r1, uint8_t c1, uint8_t r2, uint8_t c2) {
        // Both corners belong to the window; BH is the attribute for the lines that come in blank.
        pc::Regs w;
        w.ah = ah;
        w.al = lines;
        w.bh = attr;
        w.ch = r1;
        w.cl = c1;
        w.dh = r2;
        w.dl = c2;
        int86(0x10, w);
    };
    window(0x06, 2, 0x1E, 2, 10, 6, 30);
    window(0x07, 1, 0x4F, 3, 40, 8, 60);
    // A count of 0 clears the whole window rather than scrolling it.
    window(0x06, 0, 0x70, 10, 5, 12, 15);
    window(0x07, 3, 0x2A, 20, 70, 26, 90);  // bottom and right clipped
    // Scrolling a window should leave the cursor where the teletype text put it.
    report_cursor("scroll windows cursor");

    // Characters with and without attributes, with counts; across a row end.
    auto put = [&](uint8_t ah, uint8_t ch, uint8_t attr, uint16_t count) {
        // 09h writes character and attribute, 0Ah the character alone. Neither moves the cursor,
        // hence the cursor_to before each use.
        pc::Regs w;
        w.ah = ah;
        w.al = ch;
        w.bh = 0;
        w.bl = attr;
        w.cx = count;
        int86(0x10, w);
    };
    cursor_to(5, 5);
    put(0x09, '*', 0x2C, 10);
    cursor_to(6, 75);
    // Five cells end row 6 and five begin row 7, each keeping the attribute it had. The '=' below
    // then replaces the first of those on row 7.
    put(0x0A, '#', 0, 10);
    cursor_to(7, 0);
    put(0x09, '=', 0x5A, 1);
    cursor_to(5, 5);
    r = video(0x08);
    // AH is the attribute and AL the character, so the '*' written above should read 2C2A.
    out_.line("int10.08 at 5,5").hex(r.ax, 4).end();
    cursor_to(7, 1);
    r = video(0x08);
    out_.line("int10.08 at 7,1").hex(r.ax, 4).end();
    report_cursor("after 09h 0Ah");
    // A count past the last cell: what lands beyond the visible screen.
    uint16_t seg = text_mode == 7 ? 0xB000 : 0xB800;
    // Cell 24 * 80 + 75 = 1995 lies at byte 0F96h and the visible screen ends at 0FA0h, so five of
    // the ten cells fall beyond it.
    cursor_to(24, 75);
    put(0x09, '!', 0x4E, 10);
    out_.line("09h past the screen end");
    for (uint16_t at = 0x0F96; at < 0x0FAA; at = uint16_t(at + 2)) {
        if (at != 0x0F96) out_.ch(' ');
        out_.hex(peek(seg, at), 4);
    }
    out_.end();
    // Blanks only the five cells beyond the screen; the visible '!' cells stay and count in the
    // checksums.
    for (uint16_t at = 0x0FA0; at < 0x0FAA; at = uint16_t(at + 2)) poke(seg, at, 0x0720);

    screen_checksums("screen", seg, 25, 80);
    report_cursor("screen cursor");

    // 40 columns, on a colour adapter: the mode's fields, the wrap, a scroll.
    if (text_mode == 7) {
        // A line is written here too, so the report says why the 40-column answers are absent.
        out_.line("video 40 columns").text("mono").end();
    } else {
        video(0x00, 0x01);
        r = video(0x0F);
        out_.line("int10.0F mode 1").text("mode ").hex(r.al, 2).text(" columns ").dec(r.ah).end();
        // Read straight from the data area, where the mode set should have stored the new page
        // size.
        out_.line("mode 1 page size").hex(peek(BDA, 0x4C), 4).end();
        // Four digits fit in columns 36 to 39 and six wrap, so the cursor should end at row 1,
        // column 6.
        cursor_to(0, 36);
        teletype("0123456789");
        report_cursor("mode 1 wrap at column 40");
        // "last row" ends at column 38, CR LF scrolls, and the cursor should end at row 24, column
        // 8.
        cursor_to(24, 30);
        teletype("last row\r\nscrolled");
        report_cursor("mode 1 scroll");
        cursor_to(3, 35);
        put(0x09, '+', 0x1F, 10);
        screen_checksums("mode 1 screen", 0xB800, 25, 40);
    }
    video(0x00, text_mode);  // a clean screen for what follows
}

// Reads characters and attributes of page 0 from video memory. The row sums show where two screens
// differ. The second sum adds up the first, so order counts: bytes 20h, 07h give 39 and 71,
// printed as 4727.
void Probe::screen_checksums(const char* name, uint16_t seg, int rows, int cols) {
    // Fletcher's checksum per row and over the screen.
    uint16_t all1 = 0, all2 = 0;
    for (int row = 0; row < rows; ++row) {
        uint16_t s1 = 0, s2 = 0;
        for (int i = 0; i < cols * 2; ++i) {
            uint8_t b = peekb(seg, uint16_t(row * cols * 2 + i));
            s1 = uint16_t((s1 + b) % 255);
            s2 = uint16_t((s2 + s1) % 255);
            all1 = uint16_t((all1 + b) % 255);
            all2 = uint16_t((all2 + all1) % 255);
        }
        // Built with text because line would put the colon before the row number. Rows are printed
        // from 1, unlike the cursor rows.
        out_.text(name).text(" row ").dec(row + 1).text(": ").hex(uint32_t(s2 << 8 | s1), 4).end();
    }
    out_.text(name).text(" checksum: ").hex(uint32_t(all2 << 8 | all1), 4).end();
}

// ---- keyboard ---------------------------------------------------------------

uint16_t Probe::key_read(uint8_t fn) {
    pc::Regs r;
    r.ah = fn;
    int86(0x16, r);
    return r.ax;
}

// Leaves the key in the buffer. The BIOS sets the zero flag when there is none; key is written
// even then and means nothing.
bool Probe::key_peek(uint8_t fn, uint16_t& key) {
    pc::Regs r;
    r.ah = fn;
    int86(0x16, r);
    key = r.ax;
    return !r.zf();
}

void Probe::shift_states(const char* name) {
    pc::Regs r;
    r.ah = 0x02;
    int86(0x16, r);
    // Saved now, as r is cleared for the second call.
    uint8_t f02 = r.al;
    r = pc::Regs{};
    r.ah = 0x12;
    int86(0x16, r);
    out_.line(name).text("02h ").hex(f02, 2).text(" 12h ").hex(r.ax, 4).end();
}

void Probe::probe_keys() {
    uint16_t k;
    // These two lines suppose that nothing has been typed yet.
    out_.line("keys 01h with none").text(key_peek(0x01, k) ? "a key" : "zf").end();
    out_.line("keys 11h with none").text(key_peek(0x11, k) ? "a key" : "zf").end();
    shift_states("keys shift before");

    // Keys a program stores (05h): 15 fit; what each read function makes of
    // a stored F11 and a stored grey arrow.
    int stored = 0;
    for (int i = 0; i < 16; ++i) {
        pc::Regs w;
        w.ah = 0x05;
        // Scan code 1E with characters 61h to 70h, so each stored word differs.
        w.cx = uint16_t(0x1E61 + i);
        int86(0x16, w);
        // AL comes back 0 when the key was stored and 1 when the buffer was full.
        if (w.al == 0) ++stored;
    }
    out_.line("keys 05h stored of 16").dec(stored).end();
    while (key_peek(0x11, k)) key_read(0x10);
    static const uint16_t STORED[] = {0x8500, 0x48E0, 0x1E61};
    for (uint16_t v : STORED) {
        pc::Regs w;
        w.ah = 0x05;
        w.cx = v;
        int86(0x16, w);
    }
    // A BIOS that hides enhanced codes from 00h drops 8500 and turns 48E0 into 4800, so it gives
    // 4800 1E61. One that hides nothing gives 8500 48E0, and the next line then finds a key left.
    out_.line("keys 05h then 00h").hex(key_read(0x00), 4).ch(' ').hex(key_read(0x00), 4).end();
    out_.line("keys 05h left").text(key_peek(0x11, k) ? "a key" : "zf").end();

    say(KEYS_PROMPT);
    say("\r\n");
    uint16_t h;
    // Made empty and closed at once: its appearance is the signal that the prompt is up and
    // reading is about to begin. A failure is ignored and the keys are read all the same.
    if (file_open(KEYS_READY_FILE, false, h)) file_close(h);

    static const char* const PASS_NAME[PROBE_KEY_PASSES] = {"keys 00h ", "keys 11h/10h ", "keys 01h/10h "};
    static const char* const AFTER_NAME[PROBE_KEY_PASSES] = {"keys shift after 00h", "keys shift after 10h",
                                                             "keys shift after 01h"};
    // The whole list is typed once per pass. Pass 0 only reads; the others poll first, so the
    // polled word can be set beside the word read.
    for (int pass = 0; pass < PROBE_KEY_PASSES; ++pass) {
        for (int g = 0; g < PROBE_KEY_COUNT; ++g) {
            out_.text(PASS_NAME[pass]).text(PROBE_KEYS[g].chord).text(":");
            int seen = 0;
            // Only the marker ends a group, so the program waits here until it is typed.
            for (;;) {
                uint16_t first = 0, key = 0;
                if (pass == 0) {
                    key = key_read(0x00);
                } else {
                    while (!key_peek(pass == 1 ? 0x11 : 0x01, first)) {
                    }
                    key = key_read(0x10);
                }
                // Only the character counts, not the scan code. In pass 2 the polled word must be
                // the marker as well; if the two differ, the pair is reported and the group goes
                // on.
                if ((key & 0xFF) == MARKER_CHAR && (pass != 2 || (first & 0xFF) == MARKER_CHAR)) break;
                // Surplus keys are still taken from the buffer, so they cannot spill into the next
                // group.
                if (++seen > MAX_KEYS_PER_GROUP) continue;
                out_.ch(' ');
                if (pass != 0) out_.hex(first, 4).ch('/');
                out_.hex(key, 4);
            }
            // The chord gave no key at all before the marker.
            if (seen == 0) out_.text(" -");
            out_.end();
        }
        // Shows any shift or lock state that the typed chords left behind.
        shift_states(AFTER_NAME[pass]);
    }
}

// ---- timer ------------------------------------------------------------------

void Probe::probe_timer() {
    // The count is read on both sides of the call. Only if it stood still can the BIOS answer in
    // CX:DX be compared with it; otherwise the line says "moved".
    uint16_t lo1 = peek(BDA, 0x6C), hi1 = peek(BDA, 0x6E);
    pc::Regs r;
    r.ah = 0x00;
    int86(0x1A, r);
    uint16_t lo2 = peek(BDA, 0x6C), hi2 = peek(BDA, 0x6E);
    bool steady = lo1 == lo2 && hi1 == hi2;
    out_.line("int1A.00 matches 0040:006C").text(steady ? yes_no(r.dx == lo1 && r.cx == hi1) : "moved").end();
    // AL tells whether midnight has passed since the last such call, and the call resets it.
    out_.line("int1A.00 midnight flag").hex(r.al, 2).end();

    // Ticks counted over two seconds of DOS's clock.
    auto seconds = [&] {
        pc::Regs t;
        t.ah = 0x2C;
        int86(0x21, t);
        return t.dh;
    };
    // Waits for a second to begin, so that the count below spans two whole seconds and not a part
    // of one.
    uint8_t s0 = seconds();
    while (seconds() == s0) delay(5);
    uint16_t t0 = peek(BDA, 0x6C);
    for (int n = 0; n < 2; ++n) {
        uint8_t s = seconds();
        while (seconds() == s) delay(5);
    }
    // The 16-bit subtraction holds when the low word wraps: from FFF0 to 0014 is 24h, or 36 ticks.
    uint16_t ticks = uint16_t(peek(BDA, 0x6C) - t0);
    out_.line("timer ticks in 2 s");
    // At about 18.2 ticks a second two seconds hold 36.4, so either number is right. One text for
    // both keeps equal machines' reports equal.
    if (ticks >= 36 && ticks <= 37) out_.text("36-37");
    else out_.dec(ticks);
    out_.end();
}

// ---- serial -----------------------------------------------------------------

void Probe::probe_serial() {
    pc::Regs r;
    r.ah = 0x00;
    r.al = 0xE3;  // 9600 bps, no parity, one stop bit, 8 data bits
    r.dx = 0;
    int86(0x14, r);
    // AH is the line status, AL the modem status.
    out_.line("int14.00 COM1 9600 8N1").hex(r.ax, 4).end();
    r = pc::Regs{};
    r.ah = 0x03;
    r.dx = 0;
    int86(0x14, r);
    out_.line("int14.03 COM1").hex(r.ax, 4).end();

    // The BIOS's own set-up bytes: speed, parity, stop bits and word length
    // as divisor and line control.
    static const uint8_t INIT[] = {0x03, 0x23, 0x43, 0x63, 0x83, 0xA3, 0xC3, 0x1A, 0x0E, 0xFF};
    for (uint8_t init : INIT) {
        pc::Regs w;
        w.ah = 0x00;
        w.al = init;
        w.dx = 0;
        int86(0x14, w);
        uint8_t lcr = in(COM1 + 3);
        // Bit 7 of the line control register puts the divisor at the first two ports in place of
        // data and interrupt enable. The old value must go back afterwards, or later access to
        // those ports would hit the divisor.
        out(COM1 + 3, uint8_t(lcr | 0x80));
        uint16_t divisor = uint16_t(in(COM1) | (in(COM1 + 1) << 8));
        out(COM1 + 3, lcr);
        out_.text("int14.00 init ").hex(init, 2).text(": divisor ").hex(divisor, 4).text(" LCR ").hex(lcr, 2).end();
    }
    // Back to 9600 8N1 after the FF set-up, so that the registers below are read in a known state.
    r = pc::Regs{};
    r.ah = 0x00;
    r.al = 0xE3;
    r.dx = 0;
    int86(0x14, r);

    static const char* const NAMES[] = {"uart IER", "uart IIR", "uart LCR", "uart MCR", "uart LSR", "uart MSR",
                                        "uart SCR"};
    uint8_t lcr = 0;
    // Ports COM1 + 1 to COM1 + 7 in the order of NAMES; index 2 is the line control register, kept
    // for the divisor read below. Reading some of these clears status bits, so the order is part
    // of the result.
    for (int i = 0; i < 7; ++i) {
        uint8_t v = in(uint16_t(COM1 + 1 + i));
        if (i == 2) lcr = v;
        out_.line(NAMES[i]).hex(v, 2).end();
    }
    out(COM1 + 3, uint8_t(lcr | 0x80));
    uint16_t divisor = uint16_t(in(COM1) | (in(COM1 + 1) << 8));
    out(COM1 + 3, lcr);
    // At 9600 bps this should be 115200 / 9600 = 12, printed as 000C.
    out_.line("uart divisor").hex(divisor, 4).end();
}

// ---- DOS --------------------------------------------------------------------

void Probe::probe_dos() {
    pc::Regs r;
    r.ax = 0x3000;
    int86(0x21, r);
    // AL is the major and AH the minor number, printed without padding: minor 3 gives ".3", minor
    // 30 gives ".30".
    out_.line("dos.30 version").dec(r.al).ch('.').dec(r.ah).end();
    r = pc::Regs{};
    r.ah = 0x34;
    int86(0x21, r);
    // The call returns ES:BX as the address of the flag, not the flag itself.
    out_.line("dos.34 indos").hex(peekb(r.es, r.bx), 2).end();
    r = pc::Regs{};
    r.ah = 0x51;
    int86(0x21, r);
    out_.line("dos.51 is own psp").text(yes_no(r.bx == psp_segment())).end();
    r = pc::Regs{};
    r.ah = 0x19;
    int86(0x21, r);
    // DOS counts drives from 0, so 2 prints as C.
    out_.line("dos.19 current drive").ch(char('A' + r.al)).end();
    r = pc::Regs{};
    r.ah = 0x2F;
    int86(0x21, r);
    out_.line("dos.2F dta");
    // Only an offset within the program's own PSP is printed, 0080 by default; a foreign segment
    // would differ from machine to machine.
    if (r.es == psp_segment()) out_.text("psp:").hex(r.bx, 4);
    else out_.text("elsewhere");
    out_.end();
}

void Probe::probe_memory_blocks() {
    pc::Regs r;
    r.ah = 0x52;
    int86(0x21, r);
    // The word just before the table that 52h returns holds the segment of the first memory block
    // header.
    uint16_t mcb = peek(r.es, uint16_t(r.bx - 2));
    uint16_t psp = psp_segment();
    uint16_t parent = peek(psp, 0x16);
    uint16_t env = peek(psp, 0x2C);
    int count = 0;
    bool ended = false, own_psp = false, own_env = false;
    uint16_t end = 0;
    out_.line("mcb owners");
    for (; count < MAX_BLOCKS; ++count) {
        uint8_t type = peekb(mcb, 0);
        // Any other type byte means a broken chain; ended then stays false.
        if (type != 'M' && type != 'Z') break;
        // The owner is a PSP segment, 0 for free or 8 for DOS; the size is in paragraphs, without
        // the header.
        uint16_t owner = peek(mcb, 1), size = peek(mcb, 3);
        if (count) out_.ch(' ');
        // Owners are printed as roles and not as segments, which would vary with what is loaded.
        if (owner == 0) out_.text("free");
        else if (owner == 8) out_.text("dos");
        else if (owner == psp) out_.text("self");
        else if (owner == parent) out_.text("parent");
        else out_.text("other");
        // A block's memory starts one paragraph after its header, so this header belongs to the
        // PSP's block; the next line tests the environment's the same way.
        if (mcb + 1 == psp) own_psp = owner == psp;
        if (mcb + 1 == env) own_env = owner == psp;
        // A header at 1000h with size 20h puts the next one at 1021h.
        end = uint16_t(mcb + 1 + size);
        if (type == 'Z') {
            ended = true;
            ++count;
            break;
        }
        mcb = end;
    }
    out_.end();
    out_.line("mcb chain ends with Z").text(yes_no(ended)).end();
    out_.line("mcb last block ends at").hex(end, 4).end();
    out_.line("mcb psp block is own").text(yes_no(own_psp)).end();
    out_.line("mcb environment block is own").text(yes_no(own_env)).end();
    uint16_t psp_size = peek(uint16_t(psp - 1), 3);
    // PSP offset 2 holds the first segment past the program's memory; the block header should lead
    // to the same place.
    out_.line("mcb psp block reaches psp top").text(yes_no(uint16_t(psp + psp_size) == peek(psp, 2))).end();
}

void Probe::probe_psp() {
    uint16_t psp = psp_segment();
    out_.line("psp.0000").hex(peekb(psp, 0), 2).hex(peekb(psp, 1), 2).end();
    out_.line("psp block paragraphs").hex(peek(uint16_t(psp - 1), 3), 4).end();
    static const uint8_t VECS[] = {0x22, 0x23, 0x24};
    for (int i = 0; i < 3; ++i) {
        // DOS saves the three vectors at 0Ah, 0Eh and 12h, each offset first. VECS must keep that
        // order, since i picks both the slot and the vector.
        pc::FarPtr saved{peek(psp, uint16_t(0x0A + i * 4)), peek(psp, uint16_t(0x0C + i * 4))};
        pc::FarPtr now = getvect(VECS[i]);
        out_.line(i == 0 ? "psp.000A is int 22h" : i == 1 ? "psp.000E is int 23h" : "psp.0012 is int 24h")
            .text(yes_no(saved.seg == now.seg && saved.off == now.off))
            .end();
    }
    uint16_t parent = peek(psp, 0x16);
    // A top-level command shell names itself as parent, so "yes" is the usual answer when started
    // from one.
    out_.line("psp.0016 parent is its own parent").text(yes_no(peek(parent, 0x16) == parent)).end();
    out_.line("psp.0018 handles");
    // Each byte is one handle's entry; FF marks a closed one.
    for (int i = 0; i < 20; ++i) {
        if (i) out_.ch(' ');
        out_.hex(peekb(psp, uint16_t(0x18 + i)), 2);
    }
    out_.end();
    out_.line("psp.0032 handle count").hex(peek(psp, 0x32), 4).end();
    out_.line("psp.0034 handle table is psp:0018")
        .text(yes_no(peek(psp, 0x34) == 0x18 && peek(psp, 0x36) == psp))
        .end();
    // The DOS entry for far calls, normally CD 21 CB: int 21h, then a far return.
    out_.line("psp.0050").hex(peekb(psp, 0x50), 2).hex(peekb(psp, 0x51), 2).hex(peekb(psp, 0x52), 2).end();

    // The program's own name after the environment's strings.
    uint16_t env = peek(psp, 0x2C);
    // Ends on the first of the two zeros that close the strings. With "A=1" alone it is 3, the
    // count word lies at 5 and the name at 7.
    uint16_t at = 0;
    while (at < 0x7FFE && !(peekb(env, at) == 0 && peekb(env, uint16_t(at + 1)) == 0)) ++at;
    out_.line("env strings end with a count of").hex(peek(env, uint16_t(at + 2)), 4).end();
    out_.line("env program name");
    // Stops at the zero or after 80 characters, so a missing end cannot flood the report.
    for (uint16_t i = uint16_t(at + 4); i < at + 4 + 80 && peekb(env, i); ++i) out_.ch(char(peekb(env, i)));
    out_.end();
}

// ---- command line -------------------------------------------------------------

void Probe::probe_argv(int argc, char** argv) {
    uint16_t psp = psp_segment();
    out_.line("args argc").dec(argc).end();
    // Starts at 1, leaving out the program's own name in argv[0].
    for (int i = 1; i < argc; ++i) out_.line("args argv").dec(i).text(" [").text(argv[i]).text("]").end();
    // The length at 80h does not count the CR that ends the tail. The raw text is printed beside
    // argv so that the splitting can be checked against it.
    uint8_t len = peekb(psp, 0x80);
    out_.line("args tail").dec(len).text(" [");
    // 127 bytes are all that the PSP holds after the length byte.
    for (uint16_t i = 0; i < len && i < 127; ++i) out_.ch(char(peekb(psp, uint16_t(0x81 + i))));
    out_.text("] ends with ").hex(peekb(psp, uint16_t(0x81 + len)), 2).end();
    for (int f = 0; f < 2; ++f) {
        uint16_t base = f == 0 ? 0x5C : 0x6C;
        out_.line(f == 0 ? "args fcb1" : "args fcb2").hex(peekb(psp, base), 2).text(" [");
        // After the drive byte come 11 characters, 8 of name and 3 of extension, padded with
        // blanks and without a dot.
        for (uint16_t i = 1; i < 12; ++i) out_.ch(char(peekb(psp, uint16_t(base + i))));
        out_.text("]").end();
    }
}

// ---- screen and files -----------------------------------------------------------

void Probe::say(const char* s) { teletype(s); }

// DOS takes the name at DS:DX and finds its end by the zero, which must therefore be copied too.
void Probe::put_name(const char* name) {
    uint16_t i = 0;
    for (; name[i]; ++i) pokeb(data_segment(), uint16_t(DATA_NAME + i), uint8_t(name[i]));
    pokeb(data_segment(), uint16_t(DATA_NAME + i), 0);
}

// With append an existing file is opened and set to its end; if that open fails in any way, the
// file is created. handle is set only when the result is true.
bool Probe::file_open(const char* name, bool append, uint16_t& handle) {
    put_name(name);
    pc::Regs r;
    if (append) {
        r.ax = 0x3D01;  // open for writing
        r.ds = data_segment();
        r.dx = DATA_NAME;
        int86(0x21, r);
        if (!r.cf()) {
            handle = r.ax;
            r = pc::Regs{};
            r.ax = 0x4202;  // to the end
            r.bx = handle;
            int86(0x21, r);
            return true;
        }
        r = pc::Regs{};
    }
    // Creates the file, or cuts an existing one to nothing.
    r.ah = 0x3C;
    r.cx = 0;
    r.ds = data_segment();
    r.dx = DATA_NAME;
    int86(0x21, r);
    if (r.cf()) return false;
    handle = r.ax;
    return true;
}

// Copies through the chunk area at most 200h bytes at a time: 1200 go as 512, 512 and 176. With n
// at 0 no call is made, since DOS takes a write of no bytes as an order to set the file's length.
void Probe::file_write(uint16_t handle, const char* p, uint16_t n) {
    while (n > 0) {
        uint16_t part = n < CHUNK_SIZE ? n : CHUNK_SIZE;
        for (uint16_t i = 0; i < part; ++i) pokeb(data_segment(), uint16_t(DATA_CHUNK + i), uint8_t(p[i]));
        pc::Regs r;
        r.ah = 0x40;
        r.bx = handle;
        r.cx = part;
        r.ds = data_segment();
        r.dx = DATA_CHUNK;
        int86(0x21, r);
        // Fewer bytes written than asked means a full disk. Writing stops there, and the caller is
        // not told.
        if (r.cf() || r.ax != part) return;
        p += part;
        n = uint16_t(n - part);
    }
}

void Probe::file_close(uint16_t handle) {
    pc::Regs r;
    r.ah = 0x3E;
    r.bx = handle;
    int86(0x21, r);
}

}  // namespace probe
