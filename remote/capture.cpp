// The capture file GVR.CAP: a readable trace of every update painted, for a
// foreground session built with capture on. Written through DOS file
// handles; every write goes to the file's end, so earlier runs stay.
#include <cstring>

#include "remote/gvr.h"

namespace gvr {

namespace {
constexpr uint16_t DOS_NOT_FOUND = 2;
}

void Gvr::capture_open() {
    if (capture_enabled != 1) return;
    static const char NAME[] = "GVR.CAP";
    for (uint16_t i = 0; i < sizeof NAME; ++i)
        pokeb(data_segment(), uint16_t(DATA_CAPTURE_NAME + i), uint8_t(NAME[i]));

    pc::Regs r;
    r.ah = 0x3D;
    r.al = 0x02;  // read and write
    r.ds = data_segment();
    r.dx = DATA_CAPTURE_NAME;
    int86(0x21, r);
    if (r.cf() && r.ax == DOS_NOT_FOUND) {
        // Created only when it is missing: creating truncates.
        r = pc::Regs{};
        r.ah = 0x3C;
        r.cx = 0;  // an ordinary file
        r.ds = data_segment();
        r.dx = DATA_CAPTURE_NAME;
        int86(0x21, r);
    }
    capture_is_open = !r.cf();
    if (capture_is_open) capture_handle = r.ax;
    trace_used_ = 0;
}

void Gvr::capture_close() {
    if (capture_enabled != 1 || !capture_is_open) return;
    trace_flush();
    pc::Regs r;
    r.ah = 0x3E;
    r.bx = capture_handle;
    int86(0x21, r);
    capture_is_open = false;
}

void Gvr::trace_bytes(const uint8_t* p, uint16_t n) {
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

void Gvr::trace_text(const char* s) {
    trace_bytes(reinterpret_cast<const uint8_t*>(s), uint16_t(std::strlen(s)));
}

// Appends what has gathered. A failing seek or write is ignored: the update
// is painted all the same.
void Gvr::trace_flush() {
    if (trace_used_ == 0) return;
    uint16_t n = trace_used_;
    trace_used_ = 0;
    if (!capture_is_open) return;
    for (uint16_t i = 0; i < n; ++i) pokeb(data_segment(), uint16_t(DATA_TRACE_BUFFER + i), trace_buf_[i]);

    pc::Regs r;
    r.ah = 0x42;
    r.al = 0x02;  // from the end
    r.bx = capture_handle;
    r.cx = 0;
    r.dx = 0;
    int86(0x21, r);

    r = pc::Regs{};
    r.ah = 0x40;
    r.bx = capture_handle;
    r.cx = n;
    r.ds = data_segment();
    r.dx = DATA_TRACE_BUFFER;
    int86(0x21, r);
}

}  // namespace gvr
