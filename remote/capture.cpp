// Every write goes to the capture file's end, so earlier runs stay.
#include "remote/capture.h"

#include <cstdio>
#include <cstring>

namespace gvr {

namespace {
constexpr uint16_t DOS_NOT_FOUND = 2;
}

void CaptureTrace::capture_open() {
    if (capture_enabled_ != 1) return;
    static const char NAME[] = "GVR.CAP";
    for (uint16_t i = 0; i < sizeof NAME; ++i)
        pc_.pokeb(pc_.data_segment(), uint16_t(DATA_CAPTURE_NAME + i), uint8_t(NAME[i]));

    pc::Regs r;
    r.ah = 0x3D;
    r.al = 0x02;  // read and write
    r.ds = pc_.data_segment();
    r.dx = DATA_CAPTURE_NAME;
    pc_.int86(0x21, r);
    if (r.cf() && r.ax == DOS_NOT_FOUND) {
        // Created only when it is missing: creating truncates.
        r = pc::Regs{};
        r.ah = 0x3C;
        r.cx = 0;  // an ordinary file
        r.ds = pc_.data_segment();
        r.dx = DATA_CAPTURE_NAME;
        pc_.int86(0x21, r);
    }
    capture_is_open = !r.cf();
    if (capture_is_open) capture_handle = r.ax;
    trace_used_ = 0;
}

void CaptureTrace::capture_close() {
    if (capture_enabled_ != 1 || !capture_is_open) return;
    trace_flush();
    pc::Regs r;
    r.ah = 0x3E;
    r.bx = capture_handle;
    pc_.int86(0x21, r);
    capture_is_open = false;
}

void CaptureTrace::trace_update(const uint8_t* bytes, uint16_t n) {
    static const uint8_t CRLF2[] = {'\r', '\n', '\r', '\n'};
    trace_bytes(CRLF2, 4);
    trace_bytes(bytes, n);
    trace_bytes(CRLF2, 4);
}

void CaptureTrace::trace_line(const char* line, int n, int size) {
    if (n > 0) trace_bytes(reinterpret_cast<const uint8_t*>(line), uint16_t(n < size ? n : size - 1));
}

void CaptureTrace::trace_cursor(int srow, int scol) {
    char line[96];
    trace_line(line, std::snprintf(line, sizeof line, "srow=%d  scol=%d\r\n", srow, scol), sizeof line);
}

void CaptureTrace::trace_headers(uint16_t micnt) {
    char line[96];
    trace_line(line, std::snprintf(line, sizeof line, "GS SEEN - message count (micnt) = %d\r\n", micnt), sizeof line);
}

void CaptureTrace::trace_header(uint16_t index, int16_t oset, int16_t len, uint16_t type) {
    char line[96];
    trace_line(line,
               std::snprintf(line, sizeof line, "MSG>%4.4d msg_oset=%6d msg_len=%6d msg_type=%c DATA>", index + 1,
                             oset, len, type & 0xFF),
               sizeof line);
}

void CaptureTrace::trace_run(uint8_t marker, int32_t count, uint8_t v) {
    char line[96];
    trace_text("\r\n                                         Repeat message>");
    trace_bytes(&marker, 1);
    trace_line(line, std::snprintf(line, sizeof line, " Count:%5d  char: %c\r\n", int(count), v), sizeof line);
    trace_text("                                                       >");
}

void CaptureTrace::trace_literal(uint8_t v, int32_t times) {
    for (int32_t k = 0; k < times; ++k) trace_bytes(&v, 1);
}

void CaptureTrace::trace_header_end() {
    static const uint8_t CRLF[] = {'\r', '\n'};
    trace_bytes(CRLF, 2);
}

void CaptureTrace::trace_bytes(const uint8_t* p, uint16_t n) {
    while (n > 0) {
        uint16_t room = uint16_t(TRACE_BUFFER_SIZE - trace_used_);
        uint16_t part = n < room ? n : room;
        std::memcpy(trace_buf_ + trace_used_, p, part);
        trace_used_ = uint16_t(trace_used_ + part);
        p += part;
        n = uint16_t(n - part);
        if (trace_used_ == TRACE_BUFFER_SIZE) trace_flush();
    }
}

void CaptureTrace::trace_text(const char* s) {
    trace_bytes(reinterpret_cast<const uint8_t*>(s), uint16_t(std::strlen(s)));
}

// Appends what has gathered. A failing seek or write is ignored: the update
// is painted all the same.
void CaptureTrace::trace_flush() {
    if (trace_used_ == 0) return;
    uint16_t n = trace_used_;
    trace_used_ = 0;
    if (!capture_is_open) return;
    for (uint16_t i = 0; i < n; ++i) pc_.pokeb(pc_.data_segment(), uint16_t(DATA_TRACE_BUFFER + i), trace_buf_[i]);

    pc::Regs r;
    r.ah = 0x42;
    r.al = 0x02;  // from the end
    r.bx = capture_handle;
    r.cx = 0;
    r.dx = 0;
    pc_.int86(0x21, r);

    r = pc::Regs{};
    r.ah = 0x40;
    r.bx = capture_handle;
    r.cx = n;
    r.ds = pc_.data_segment();
    r.dx = DATA_TRACE_BUFFER;
    pc_.int86(0x21, r);
}

}  // namespace gvr
