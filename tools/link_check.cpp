/*
 * Replays one serial line of a log in time order and collects in a LinkReport what was exchanged
 * and which rules were broken. default_view picks the line and the logging PC's role; check_link
 * then splits the bytes by direction, handles the remote's itself and passes the host's one at a
 * time to DownParser. Both write to the same report: the parser adds updates, faults and screen
 * contents, and check_link matches those updates to polls and keys. echo_times and the LinkReport
 * methods work on the report that comes out.
 */
#include "tools/link_check.h"

#include <algorithm>
#include <cstdio>
#include <map>

namespace linktools {

using namespace gv;

namespace {

std::string at_text(int64_t us) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.3f ms", double(us) / 1000.0);
    return buf;
}

std::string hex(uint8_t b) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%02Xh", b);
    return buf;
}

struct Timed {
    int64_t us;
    bool up;  // remote -> host
    uint8_t byte;
};

// Follows the host's bytes: hold, update, release, and nothing else.
class DownParser {
public:
    explicit DownParser(LinkReport& r) : r_(r) {}

    // Returns true when an update was completed by this byte.
    bool feed(int64_t us, uint8_t b) {
        switch (state_) {
        case State::between:
            if (b == LINK_HOLD) {
                hold_us_ = us;
                state_ = State::held;
            } else {
                fault(us, "host sent " + hex(b) + " outside an update");
                resync(us, b);
            }
            return false;
        case State::held:
            if (b == LINK_START) {
                begin(us);
            } else {
                fault(us, "host sent " + hex(b) + " after its hold byte instead of an update");
                resync(us, b);
            }
            return false;
        case State::in_update:
            return take(us, b);
        case State::after_update:
            if (b == LINK_RELEASE) {
                // The update went into the report when its checksum byte arrived, so the release
                // time is filled in there; cur_ has been moved from by now.
                if (!r_.updates.empty()) r_.updates.back().release_us = us;
            } else {
                fault(us, "host sent " + hex(b) + " where its release byte belongs");
                resync(us, b);
                return false;
            }
            state_ = State::between;
            return false;
        case State::lost:
            resync(us, b);
            return false;
        }
        return false;
    }

    bool in_update() const { return state_ == State::in_update; }
    // Covers the hold byte up to the checksum byte. The wait for the release byte is outside it,
    // so a poll in that gap is not counted as one during a hold.
    bool holding() const { return state_ == State::held || state_ == State::in_update; }
    // Only sets a flag: the old picture stays until apply() runs for the next update with a right
    // checksum. An update that breaks off leaves the flag set.
    void clear_before_next() { clear_next_ = true; }

private:
    enum class State { between, held, in_update, after_update, lost };
    enum class Part { row, col, headers, data, end, checksum };
    struct Header {
        uint16_t offset, length;
        uint8_t type;
    };

    void fault(int64_t us, std::string what) { r_.faults.push_back({us, std::move(what)}); }

    // After a fault: wait for a release byte, or a hold byte followed by a start byte.
    void resync(int64_t us, uint8_t b) {
        // The start byte must follow the hold byte directly: hold, start opens an update again,
        // hold, other, start does not. Bytes skipped while lost raise no further faults, so a
        // string of stray bytes is reported once.
        if (state_ == State::lost && last_ == LINK_HOLD && b == LINK_START) {
            begin(us);
            return;
        }
        if (b == LINK_HOLD) hold_us_ = us;
        state_ = b == LINK_RELEASE ? State::between : State::lost;
        last_ = b;
    }

    // Clears everything a broken update may have left half filled. The start byte is already
    // accounted for here: it opens raw, makes bytes 1 and seeds the running XOR.
    void begin(int64_t us) {
        state_ = State::in_update;
        part_ = Part::row;
        cur_ = Update{};
        cur_.hold_us = hold_us_;
        cur_.start_us = us;
        cur_.bytes = 1;
        cur_.raw.assign(1, LINK_START);
        sum_ = LINK_START;
        headers_.clear();
        field_.clear();
        header_ = 0;
        values_ = 0;
        run_ = 0;
        writes_.clear();
    }

    // Returns false so that take() and its helpers can end with it directly. The partial update
    // never enters r_.updates, and its collected writes are dropped by the next begin(), so the
    // screen copy keeps its last good state.
    bool broken(int64_t us, const std::string& what) {
        fault(us, "update from " + at_text(cur_.start_us) + ": " + what);
        state_ = State::lost;
        // Forgets a hold byte seen before this update; otherwise a bare start byte could open the
        // next one through resync().
        last_ = 0;
        return false;
    }

    bool take(int64_t us, uint8_t b) {
        ++cur_.bytes;
        // The checksum byte counts towards bytes but must stay out of sum_, or the comparison
        // below would be made against a value already XORed with it.
        if (part_ != Part::checksum) {
            sum_ ^= b;
            cur_.raw.push_back(b);
        }
        switch (part_) {
        case Part::row:
            // Positions travel as the value plus 32, so 33 to 57 stand for rows 1 to 25: 57 - 32 =
            // 25. Row and column stay 1-based, which echo_times relies on when it subtracts 1.
            if (b < 33 || b > 57) return broken(us, "cursor row byte " + hex(b));
            cur_.row = b - 32;
            part_ = Part::col;
            return false;
        case Part::col:
            if (b < 33 || b > 112) return broken(us, "cursor column byte " + hex(b));
            cur_.col = b - 32;
            part_ = Part::headers;
            return false;
        case Part::headers:
            // The end marker counts only between headers; inside a half-read header the same value
            // is taken as a header byte. With no headers at all there is no data part, and the
            // update just moves the cursor.
            if (field_.empty() && b == LINK_HEADERS_END) {
                part_ = headers_.empty() ? Part::end : Part::data;
                return false;
            }
            field_.push_back(b);
            if (field_.size() < UPDATE_HEADER_BYTES) return false;
            return header_done(us);
        case Part::data:
            return data_byte(us, b);
        case Part::end:
            if (b != LINK_END) return broken(us, "byte " + hex(b) + " where the end byte belongs");
            part_ = Part::checksum;
            return false;
        case Part::checksum:
            cur_.end_us = us;
            cur_.checksum_ok = b == sum_;
            cur_.headers = int(headers_.size());
            if (!cur_.checksum_ok)
                fault(us, "update from " + at_text(cur_.start_us) + ": checksum " + hex(b) + ", the bytes give " +
                              hex(sum_));
            else
                apply();
            // Pushed even with a wrong checksum, but then apply() has not run, so changed is empty
            // and the screen untouched. It has to be in the list before true is returned, because
            // check_link reads updates.back() next.
            r_.updates.push_back(std::move(cur_));
            state_ = State::after_update;
            return true;
        }
        return false;
    }

    bool header_done(int64_t us) {
        for (int i = 0; i < 4; ++i)
            if (field_[size_t(i)] < PAIR_BASE) return broken(us, "header byte " + hex(field_[size_t(i)]) + " below 33");
        Header h{decode_pair(field_[0], field_[1]), decode_pair(field_[2], field_[3]), field_[4]};
        field_.clear();
        if (h.type != MSG_TYPE_CHARS && h.type != MSG_TYPE_ATTRS) return broken(us, "header type " + hex(h.type));
        // Characters sit at even screen offsets and attributes at odd ones, so the type fixes the
        // parity of the offset.
        if ((h.offset & 1) != (h.type == MSG_TYPE_ATTRS ? 1 : 0))
            return broken(us, "header type " + std::string(1, char(h.type)) + " at offset " + std::to_string(h.offset));
        // A stretch fills every other screen byte: offset 10 with length 3 covers 10, 12 and 14.
        // Checking the last of them here lets apply() index the screen without a test of its own.
        if (h.length < 1 || h.offset + 2 * (h.length - 1) >= SCREEN_BYTES)
            return broken(us, "stretch at " + std::to_string(h.offset) + " of " + std::to_string(h.length) +
                                  " values leaves the screen");
        if (!headers_.empty()) {
            const Header& p = headers_.back();
            // Stretches of one type must ascend without overlap: after offset 10, length 3, the
            // next may start at 10 + 2 * 3 = 16 or later. Attributes may follow characters but not
            // the reverse, so no screen byte is written twice by one update.
            bool order = p.type == h.type ? p.offset + 2 * p.length <= h.offset : p.type == MSG_TYPE_CHARS;
            if (!order) return broken(us, "headers out of order at offset " + std::to_string(h.offset));
        }
        headers_.push_back(h);
        return false;
    }

    bool data_byte(int64_t us, uint8_t b) {
        const Header& h = headers_[size_t(header_)];
        if (run_ > 0) {  // inside a run: two count bytes, then the value
            field_.push_back(b);
            if (field_.size() < 3) return false;
            if (field_[0] < PAIR_BASE || field_[1] < PAIR_BASE)
                return broken(us, "run count byte below 33");
            int n = decode_pair(field_[0], field_[1]);
            uint8_t v = field_[2];
            field_.clear();
            run_ = 0;
            if (v == LINK_END || v == LINK_RUN) return broken(us, "run value " + hex(v) + " not escaped");
            // A run may not spill into the next header's stretch: with 3 of 5 values done, a run
            // of 3 is refused because 3 + 3 > 5, while a run of 2 completes it.
            if (n < 1 || values_ + n > h.length)
                return broken(us, "run of " + std::to_string(n) + " beyond its stretch");
            for (int i = 0; i < n; ++i) put(h, v);
        } else if (b == LINK_RUN) {
            run_ = 1;
            return false;
        } else if (b == LINK_END) {
            return broken(us, "end byte after " + std::to_string(values_) + " of " + std::to_string(h.length) +
                                  " values of header " + std::to_string(header_ + 1));
        } else {
            put(h, b);
        }
        // Moves on only when a stretch is exactly full. Leaving Part::data after the last header
        // also keeps header_ from indexing past headers_.
        if (values_ == h.length) {
            values_ = 0;
            if (++header_ == int(headers_.size())) part_ = Part::end;
        }
        return false;
    }

    void put(const Header& h, uint8_t wire) {
        writes_.emplace_back(uint16_t(h.offset + 2 * values_), link_unescape(wire));
        ++values_;
    }

    // Runs only once the checksum is right, so an update reaches the screen and cursor whole or
    // not at all.
    void apply() {
        // Blanking comes before the writes and is recorded as changes too. A cell that held 'A'
        // and is sent 'A' again after a reset therefore yields two entries, (at, 0) and (at, 'A'),
        // where without the reset it would yield none.
        if (clear_next_) {
            for (size_t i = 0; i < r_.screen.size(); ++i)
                if (r_.screen[i] != 0) cur_.changed.emplace_back(uint16_t(i), 0);
            r_.screen.fill(0);
            clear_next_ = false;
        }
        for (auto [at, v] : writes_) {
            if (r_.screen[at] != v) cur_.changed.emplace_back(at, v);
            r_.screen[at] = v;
        }
        r_.cursor_row = cur_.row;
        r_.cursor_col = cur_.col;
    }

    LinkReport& r_;
    State state_ = State::between;
    Part part_ = Part::row;
    Update cur_;
    uint8_t sum_ = 0, last_ = 0;
    int64_t hold_us_ = -1;
    std::vector<Header> headers_;
    std::vector<uint8_t> field_;
    int header_ = 0, values_ = 0, run_ = 0;
    std::vector<std::pair<uint16_t, uint8_t>> writes_;
    bool clear_next_ = false;
};

}  // namespace

std::optional<LinkView> default_view(const std::vector<LogByte>& log, std::string* why) {
    auto first_com = [&](const std::string& pc) {
        for (const auto& b : log)
            if (b.pc == pc) return b.com;
        return 1;
    };
    std::vector<std::string> pcs;
    for (const auto& b : log)
        if (std::find(pcs.begin(), pcs.end(), b.pc) == pcs.end()) pcs.push_back(b.pc);
    for (const char* name : {"remote", "host"})
        if (std::find(pcs.begin(), pcs.end(), name) != pcs.end())
            return LinkView{name, first_com(name), std::string(name) == "remote"};
    // Without a PC named remote or host, a role can be worked out only if there is a single PC.
    if (pcs.size() != 1) {
        if (why) *why = pcs.empty() ? "the log is empty" : "the log has several PCs and none is host or remote";
        return std::nullopt;
    }
    // The remote side speaks first (a reset or a poll); the host only answers.
    for (const auto& b : log) {
        bool remote_byte = b.byte == LINK_RESET || b.byte == LINK_POLL;
        bool host_byte = b.byte == LINK_HOLD;
        // The PC is the remote if it sent a remote byte or received a host byte. A received hold
        // byte gives remote_byte false and tx false, which are equal, so the role is remote; a
        // sent one gives false and true, so host.
        if (remote_byte || host_byte) return LinkView{pcs[0], b.com, remote_byte == b.tx};
    }
    if (why) *why = "nothing in the log tells which side is the remote";
    return std::nullopt;
}

LinkReport check_link(const std::vector<LogByte>& log, const LinkView& view) {
    LinkReport r;
    std::vector<Timed> bytes;
    // The same comparison turns tx or rx into a direction: on a host PC (pc_is_remote false) a
    // received byte (tx false) is one going up.
    for (const auto& b : log)
        if (b.pc == view.pc && b.com == view.com) bytes.push_back({b.us, b.tx == view.pc_is_remote, b.byte});
    // Stable, so bytes with equal timestamps keep their order in the log; swapping them could
    // break a sound update.
    std::stable_sort(bytes.begin(), bytes.end(), [](const Timed& a, const Timed& b) { return a.us < b.us; });

    DownParser down(r);
    std::vector<uint8_t> packet;  // the remote's key packet being sent
    int64_t packet_us = 0;
    int64_t poll_us = -1;         // an unanswered poll
    std::vector<int> waiting;     // keys not yet answered
    bool host_seen = false;       // polls go unanswered until the host is there

    for (const Timed& t : bytes) {
        if (t.up) {
            // Once a packet is open, the next bytes belong to it whatever their value, so a key
            // byte equal to the poll or reset byte is not mistaken for one.
            if (!packet.empty()) {
                packet.push_back(t.byte);
                if (packet.size() == KEY_PACKET_BYTES) {
                    KeyPacket k{packet_us, packet[1], packet[2], packet[3], packet[4], -1};
                    if (!k.check_ok())
                        r.faults.push_back({packet_us, "key packet with check byte " + hex(k.check) + ", its bytes give " +
                                                           hex(key_packet_checksum(k.character, k.scan, k.shift))});
                    // A packet with a wrong check byte still waits for an answer. Indexes are kept
                    // rather than pointers because r.keys may reallocate as it grows.
                    waiting.push_back(int(r.keys.size()));
                    r.keys.push_back(k);
                    packet.clear();
                }
            } else if (t.byte == LINK_START) {
                packet.push_back(t.byte);
                packet_us = t.us;
            } else if (t.byte == LINK_POLL) {
                ++r.polls;
                if (down.holding())
                    r.faults.push_back({t.us, "remote polled while the host held", Fault::timing});
                else if (poll_us >= 0 && host_seen)
                    r.faults.push_back({poll_us, "poll never answered", Fault::timing});
                else if (poll_us >= 0)
                    ++r.polls_before_host;
                poll_us = t.us;
            } else if (t.byte == LINK_RESET) {
                ++r.resets;
                down.clear_before_next();
            } else {
                r.faults.push_back({t.us, "remote sent " + hex(t.byte) + ", no byte of the protocol"});
            }
            continue;
        }
        // Must run before feed(), which changes the state this test looks at. The hold byte itself
        // counts as the answer to the poll, not the finished update.
        if (!down.in_update() && !down.holding() && t.byte == LINK_HOLD) {
            if (poll_us < 0) r.faults.push_back({t.us, "host sent an update nobody polled for", Fault::timing});
            poll_us = -1;
            host_seen = true;
        }
        if (down.feed(t.us, t.byte) && r.updates.back().checksum_ok) {
            int u = int(r.updates.size()) - 1;
            // Only an update that starts after the key's first byte answers it. A key sent at 5
            // ms, during an update that began at 4 ms, goes on waiting for the next good one.
            for (int k : waiting)
                if (r.keys[size_t(k)].us < r.updates.back().start_us) r.keys[size_t(k)].answered_by = u;
            std::erase_if(waiting, [&](int k) { return r.keys[size_t(k)].answered_by >= 0; });
        }
    }
    // These two are notes, not faults, since a log may simply stop there; ok() ignores them.
    r.poll_pending_at_end = poll_us >= 0;
    r.update_cut_at_end = down.in_update();
    for (int k : waiting) r.faults.push_back({r.keys[size_t(k)].us, "key packet never answered by an update", Fault::timing});
    // Unanswered polls and keys are found late but dated to when they were sent, so the list is
    // not yet in time order.
    std::stable_sort(r.faults.begin(), r.faults.end(), [](const Fault& a, const Fault& b) { return a.us < b.us; });
    return r;
}

int LinkReport::good_updates() const {
    return int(std::count_if(updates.begin(), updates.end(), [](const Update& u) { return u.checksum_ok; }));
}

int LinkReport::count(Fault::Kind k) const {
    return int(std::count_if(faults.begin(), faults.end(), [&](const Fault& f) { return f.kind == k; }));
}

std::vector<Fault> LinkReport::faults_from(int64_t us) const {
    std::vector<Fault> out;
    for (const auto& f : faults)
        if (f.us >= us) out.push_back(f);
    return out;
}

std::string LinkReport::summary() const {
    std::string s = std::to_string(updates.size()) + " updates (" + std::to_string(good_updates()) +
                    " good), " + std::to_string(polls) + " polls (" + std::to_string(polls_before_host) +
                    " before the host answered at all), " + std::to_string(resets) + " resets, " +
                    std::to_string(keys.size()) + " key packets; ";
    s += faults.empty() ? "no faults" : std::to_string(faults.size()) + " faults";
    for (const auto& f : faults) s += "\n  at " + at_text(f.us) + ": " + f.what;
    return s;
}

std::string LinkReport::screen_text() const {
    std::string s;
    for (int row = 0; row < SCREEN_ROWS; ++row) {
        std::string line;
        for (int col = 0; col < SCREEN_COLS; ++col) {
            // Each cell is two bytes, the character first; the attribute is skipped. With 80
            // columns, row 1, column 3 counted from 0 is at (80 + 3) * 2 = 166.
            uint8_t c = screen[size_t(row * SCREEN_COLS + col) * 2];
            line += c == 0 ? ' ' : (c >= 32 && c < 127) ? char(c) : '.';
        }
        while (!line.empty() && line.back() == ' ') line.pop_back();
        s += line + "\n";
    }
    return s;
}

std::vector<EchoTime> echo_times(const LinkReport& r, int baud, int bits_per_char) {
    std::vector<EchoTime> out;
    // At 9600 baud and 10 bits a character this is about 1.04 ms. baud must not be 0.
    const double char_ms = 1000.0 * bits_per_char / baud;
    for (size_t k = 0; k < r.keys.size(); ++k) {
        const KeyPacket& key = r.keys[k];
        // A space shows no change at a blank cursor cell.
        if (key.character <= 32 || key.character > 126) continue;
        // The echo lands where the host's cursor stood when the key was sent.
        const Update* before = nullptr;
        // Runs through without a break so that the last good update finished before the key wins.
        // A key with none before it has no known cursor and is left out.
        for (const Update& u : r.updates)
            if (u.checksum_ok && u.end_us < key.us) before = &u;
        if (!before) continue;
        // The cursor is 1-based and the offset is not: row 2, column 5 gives (1 * 80 + 4) * 2 =
        // 168.
        const uint16_t at = uint16_t(((before->row - 1) * SCREEN_COLS + (before->col - 1)) * 2);
        // Looked for in the next few updates only: a later one may be a whole
        // new picture that paints the same character there again.
        int looked = 0;
        for (const Update& u : r.updates) {
            if (!u.checksum_ok || u.start_us <= key.us) continue;
            if (++looked > 4) break;
            // Looks at changes, not at the screen, so a character that was already in the cell
            // does not pass for an echo.
            bool echo = std::any_of(u.changed.begin(), u.changed.end(),
                                    [&](auto& c) { return c.first == at && c.second == key.character; });
            if (!echo) continue;
            out.push_back({int(k), double(u.end_us - key.us) / 1000.0,
                           double(KEY_PACKET_BYTES + 1 + 1 + u.bytes) * char_ms});
            break;
        }
    }
    return out;
}

}  // namespace linktools
