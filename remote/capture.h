// The capture file GVR.CAP: a readable trace of every update painted, for a
// foreground session built with capture on. The decoder tells it what it
// reads; the trace gathers in a small buffer and is appended to the file in
// pieces, through DOS file handles.
#pragma once
#include <cstdint>

#include "common/module_context.h"

namespace gvr {

// Places in the program's data segment that DOS reads: the capture file's
// name and the buffer the trace is written from.
constexpr uint16_t DATA_CAPTURE_NAME = 0x0080;
constexpr uint16_t DATA_TRACE_BUFFER = 0x0100;
constexpr uint16_t TRACE_BUFFER_SIZE = 512;

class CaptureTrace {
public:
    CaptureTrace(gv::ModuleContext& pc, uint16_t capture_enabled) : pc_(pc), capture_enabled_(capture_enabled) {}

    void capture_open();
    void capture_close();
    // Whether updates are being traced.
    bool tracing() const { return capture_enabled_ == 1 && capture_is_open; }

    // One update, in the order the decoder reads it: its bytes as received,
    // the cursor, the number of headers, then each header with its values,
    // literals and repeat runs.
    void trace_update(const uint8_t* bytes, uint16_t n);
    void trace_cursor(int srow, int scol);
    void trace_headers(uint16_t micnt);
    void trace_header(uint16_t index, int16_t oset, int16_t len, uint16_t type);
    void trace_run(uint8_t marker, int32_t count, uint8_t v);
    void trace_literal(uint8_t v, int32_t times);
    void trace_header_end();
    void trace_flush();

    uint16_t capture_handle = 0;
    bool capture_is_open = false;

private:
    void trace_bytes(const uint8_t* p, uint16_t n);
    void trace_text(const char* s);
    // A formatted line; snprintf's count, cut to what the line holds.
    void trace_line(const char* line, int n, int size);

    gv::ModuleContext& pc_;
    const uint16_t capture_enabled_;
    uint8_t trace_buf_[TRACE_BUFFER_SIZE] = {};
    uint16_t trace_used_ = 0;
};

}  // namespace gvr
