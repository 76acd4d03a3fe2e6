// Checking a line log as a conversation between the host and the remote
// module: every update well formed and its checksum right, every poll and
// every key packet answered by an update, nothing sent that the protocol
// does not know. The updates are also applied to a copy of the host's
// screen, so a check can see what the remote side was shown.
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/link_protocol.h"
#include "tools/link_log.h"

namespace linktools {

// Which line of the log to read and which end of it the logging PC is.
struct LinkView {
    std::string pc;
    int com = 1;
    bool pc_is_remote = true;  // tx is remote -> host
};

// The remote PC of a pcsim pair, else the host, else the log's only PC with
// its role read from what it sent first. nullopt (with the reason) when the
// log holds nothing to go on.
std::optional<LinkView> default_view(const std::vector<LogByte>& log, std::string* why = nullptr);

struct Update {
    int64_t hold_us = -1, start_us = 0, end_us = 0, release_us = -1;
    int row = 0, col = 0;  // cursor, 1-based
    int headers = 0;
    int bytes = 0;  // start byte through checksum byte
    bool checksum_ok = false;
    std::vector<uint8_t> raw;  // start byte through end byte, as sent
    // Screen bytes this update changed on the copy: (offset, new value).
    std::vector<std::pair<uint16_t, uint8_t>> changed;
};

struct KeyPacket {
    int64_t us = 0;
    uint8_t character = 0, scan = 0, shift = 0, check = 0;
    bool check_ok() const { return gv::key_packet_checksum(character, scan, shift) == check; }
    int answered_by = -1;  // index into updates
};

struct Fault {
    enum Kind {
        form,    // bytes the protocol does not allow: a broken update or key packet, a stray byte
        timing,  // who spoke when: a poll while the host held or never answered, an update
                 // nobody asked for, a key never answered
    };
    int64_t us = 0;
    std::string what;
    Kind kind = form;
};

struct LinkReport {
    std::vector<Update> updates;
    std::vector<KeyPacket> keys;
    int polls = 0, resets = 0;
    // Polls that went out before the host had answered anything: the other
    // end was not there yet, which is no fault of the conversation.
    int polls_before_host = 0;
    bool poll_pending_at_end = false;
    bool update_cut_at_end = false;
    std::vector<Fault> faults;
    std::array<uint8_t, gv::SCREEN_BYTES> screen{};  // the remote's picture of the host screen
    int cursor_row = 1, cursor_col = 1;

    bool ok() const { return faults.empty(); }
    int good_updates() const;
    // Faults at or after a moment (the end of a fault the test made itself).
    std::vector<Fault> faults_from(int64_t us) const;
    int count(Fault::Kind k) const;
    std::string summary() const;
    // The characters of the screen copy as 25 lines of ASCII ('.' for the rest).
    std::string screen_text() const;
};

LinkReport check_link(const std::vector<LogByte>& log, const LinkView& view);

// Key sent to its echo received: for every printable key but the space, the
// time from the key packet's first byte to the checksum byte of the first good
// update among the next four after it that put the key's character where the
// host's cursor stood when the key was sent, and the line-time bound of that
// exchange (the key packet, the poll, the hold byte and that update, one
// character time each, at `bits_per_char` line bits per byte).
struct EchoTime {
    int key = 0;
    double latency_ms = 0, bound_ms = 0;
};
std::vector<EchoTime> echo_times(const LinkReport& r, int baud, int bits_per_char = 10);

}  // namespace linktools
