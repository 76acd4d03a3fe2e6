// The update decoder: paints a complete, checked update from the receive
// ring onto the screen. It trusts the update: it never waits for bytes (an
// empty ring repeats the last byte taken) and never writes outside the 4000
// screen bytes.
#pragma once
#include <cstdint>

#include "common/link_protocol.h"
#include "common/module_context.h"
#include "common/screen.h"
#include "remote/capture.h"
#include "remote/framing.h"

namespace gvr {

// Room for every header an update that fits the ring can carry.
constexpr uint16_t MAX_MESSAGES = 2000;
constexpr uint16_t SCREEN_BYTES = uint16_t(gv::SCREEN_BYTES);

// Where an update's values reach the screen. Runs are painted a stretch of
// screen at a time; the writes of an update past one per screen byte are held
// back in planes (characters, then attributes) until it ends.
class CellPainter {
public:
    CellPainter(gv::ModuleContext& pc, const gv::Screen& screen) : pc_(pc), screen_(screen) {}

    void paint_begin();
    // Writes `count` cells of `v` from `position` on, stepping 2 a cell;
    // returns the position after them.
    uint16_t paint_run(uint16_t position, int32_t count, uint8_t v);
    void paint_end();

private:
    void paint_cells(uint16_t position, int32_t cells, uint8_t v);
    void paint_flush();

    gv::ModuleContext& pc_;
    const gv::Screen& screen_;
    int16_t direct_left_ = 0;
    uint16_t deferred_ = 0;
    uint8_t plane_[SCREEN_BYTES] = {};
    uint8_t touched_[SCREEN_BYTES / 8] = {};
};

class UpdateDecoder {
public:
    UpdateDecoder(gv::ModuleContext& pc, gv::Screen& screen, LinkReceiver& link, CaptureTrace& capture)
        : screen_(screen), link_(link), capture_(capture), painter_(pc, screen) {}

    // Paints the update in the ring; `traced` false keeps it out of the
    // capture trace.
    void update_decode(bool traced = true);

    int16_t srow = 0, scol = 0;
    int16_t msg_oset[MAX_MESSAGES] = {};
    int16_t msg_len[MAX_MESSAGES] = {};
    uint16_t msg_type[MAX_MESSAGES] = {};
    uint16_t micnt = 0;
    uint16_t clear_before_next_update = 0;

private:
    uint8_t take();
    void headers_read();
    void header_paint(uint16_t i, bool tracing);

    gv::Screen& screen_;
    LinkReceiver& link_;
    CaptureTrace& capture_;
    CellPainter painter_;
    // The byte taken last: what an empty ring gives again.
    uint8_t last_ = 0;
    // Where the headers made of the last byte start.
    uint16_t repeats_from_ = MAX_MESSAGES;
};

}  // namespace gvr
