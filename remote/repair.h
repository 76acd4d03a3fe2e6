// Automatic screen repair: what is done when an update was spoilt or lost on
// the line. The host counts the cells of such an update as sent, so only a
// reset request (and the whole picture the host sends after it) puts them
// right. The session tells the repair what happened; when to ask, how often,
// and whether the screen is cleared first are decided here alone.
//
// The host never learns that a request or an answer was lost; the remote
// can tell from what does not come. A poll without any answer, and an
// update after a reset request that is not the whole picture, make the
// paced repair ask again.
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
    ScreenRepair(gv::ModuleContext& pc, gv::ModuleSerial& serial, LinkReceiver& link, UpdateDecoder& decoder,
                 uint16_t auto_repair)
        : pc_(pc), serial_(serial), link_(link), decoder_(decoder), auto_repair_(auto_repair) {}

    // A session is opening: a whole picture, on a cleared screen, at once.
    void repair_session_opened();
    // The user asked for the picture over (Ctrl-R).
    void repair_user_request();
    // A good update was painted.
    void repair_update_painted();
    // A complete update whose checksum is wrong is in the ring.
    void repair_spoilt_update();
    // A hold and a release with no update between them (see
    // LinkReceiver::rx_lost_span).
    void repair_update_lost();
    // A poll had no answer within its time limit.
    void repair_poll_timed_out();
    // The host fell silent during its hold, and the reception was started
    // over: what that update carried is lost.
    void repair_hold_abandoned();
    // Once a turn of the session loop: sends the reset request a repair
    // wants, when its gap allows.
    void repair_poll();

    // Character cells the headers of the update just decoded cover.
    uint16_t repair_cells_covered() const;
    // Whether a spoilt update in the ring still holds together.
    bool repair_update_consistent() const;
    // Whether a reset request is due.
    bool repair_wanted() const { return due_ != 0; }

private:
    // About 2 s, doubling while repairs keep failing, up to about 30 s.
    static constexpr uint16_t REPAIR_GAP_FIRST = 37;
    static constexpr uint16_t REPAIR_GAP_LONGEST = 547;
    // An update that carried no cell (start, cursor, end of headers, end)
    // spoils nothing but the cursor, which every update brings again.
    static constexpr uint16_t EMPTY_UPDATE_BYTES = 5;

    // The picture was spoilt: a whole new one is wanted.
    void repair_fault();
    // Sends a reset request now; its whole picture is awaited from here on.
    void request_now();

    uint16_t due_ = 0;   // a picture was spoilt; a reset request is wanted
    uint16_t open_ = 0;  // a reset request went out; no whole picture since
    // An update came since the request, and was not the whole picture: the
    // request itself was lost on the line.
    uint16_t unmet_ = 0;
    uint16_t sent_at_ = 0;
    uint16_t gap_ = REPAIR_GAP_FIRST;

    gv::ModuleContext& pc_;
    gv::ModuleSerial& serial_;
    LinkReceiver& link_;
    UpdateDecoder& decoder_;
    const uint16_t auto_repair_;
};

}  // namespace gvr
