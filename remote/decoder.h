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
    // The same for `count` cells of src[0], src[1], ...: a stretch of
    // literals, as the cell-by-cell writes of each would leave the screen.
    uint16_t paint_literals(uint16_t position, const uint8_t* src, int32_t count);
    void paint_end();

private:
    // Cells from `src` on, a byte every `step` (0: *src throughout).
    uint16_t paint_stretch(uint16_t position, const uint8_t* src, uint16_t step, int32_t count);
    void paint_cells(uint16_t position, int32_t cells, const uint8_t* src, uint16_t step);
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
    // A header's type is the one byte it was sent as; a byte each keeps the
    // table inside the resident image.
    uint8_t msg_type[MAX_MESSAGES] = {};
    uint16_t micnt = 0;
    uint16_t clear_before_next_update = 0;

private:
    // Bytes a stretch of literals is gathered in before it is painted.
    static constexpr uint16_t LITERAL_BATCH = 512;

    uint8_t take();
    // Takes the literals that come next, at most `most`, unescaped (and
    // mapped for a monochrome screen), while each leaves more in the ring:
    // up to a run, or to the byte a used-up ring would repeat.
    uint16_t literals_take(uint16_t most, bool mono_map);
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
    uint8_t literals_[LITERAL_BATCH] = {};
};

}  // namespace gvr
