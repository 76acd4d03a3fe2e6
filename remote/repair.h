// Automatic screen repair: what the session does when an update was spoilt or
// lost on the line. The host counts the cells of such an update as sent, so
// only a reset request (and the whole picture the host sends after it) puts
// them right.
#pragma once
#include <cstdint>

#include "common/module_context.h"
#include "common/module_serial.h"
#include "remote/decoder.h"
#include "remote/framing.h"

namespace gvr {

// The BIOS clock's tick count, low word.
inline uint16_t ticks_now(gv::ModuleContext& pc) { return pc.peek(0x40, 0x6C); }

class ScreenRepair {
public:
    // About 2 s, doubling while repairs keep failing, up to about 30 s.
    static constexpr uint16_t REPAIR_GAP_FIRST = 37;
    static constexpr uint16_t REPAIR_GAP_LONGEST = 547;
    // An update that carried no cell (start, cursor, end of headers, end)
    // spoils nothing but the cursor, which every update brings again.
    static constexpr uint16_t EMPTY_UPDATE_BYTES = 5;

    ScreenRepair(gv::ModuleContext& pc, gv::ModuleSerial& serial, LinkReceiver& link, UpdateDecoder& decoder,
                 uint16_t auto_repair)
        : pc_(pc), serial_(serial), link_(link), decoder_(decoder), auto_repair_(auto_repair) {}

    // A complete update whose checksum is wrong is in the ring.
    void repair_spoilt_update();
    // The picture was spoilt: a whole new one is wanted.
    void repair_fault();
    // Sends the reset request a repair wants, when its gap allows.
    void repair_poll();
    // A good update was painted.
    void repair_update_painted();
    // A reset request is going out, from the repair, the session's opening or Ctrl-R.
    void repair_started();
    // Character cells the headers of the update just decoded cover.
    uint16_t repair_cells_covered() const;
    // Whether a spoilt update in the ring still holds together.
    bool repair_update_consistent() const;

    uint16_t repair_due = 0;   // a picture was spoilt; a reset request is wanted
    uint16_t repair_open = 0;  // a reset request went out; no whole picture since
    uint16_t repair_sent_at = 0;
    uint16_t repair_gap = REPAIR_GAP_FIRST;

private:
    gv::ModuleContext& pc_;
    gv::ModuleSerial& serial_;
    LinkReceiver& link_;
    UpdateDecoder& decoder_;
    const uint16_t auto_repair_;
};

}  // namespace gvr
