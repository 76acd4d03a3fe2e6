/*
 * Collects serial bytes from UART taps into one shared list of entries and turns them into line
 * log text. Each tap holds only a weak reference to that list, so a UART can go on calling it
 * after the monitor is gone. Entries stay in recording order; the time-ordered outputs sort
 * indices instead, and the live sink and write_until work independently, so an entry can go to
 * both.
 */
#include "platform/line_monitor.h"

#include <algorithm>

#include "platform/com_ports.h"
#include "platform/line_log.h"
#include "platform/machine.h"
#include "platform/uart8250.h"

namespace pc {

struct LineMonitor::State {
    std::vector<Entry> entries;
    std::ostream* sink = nullptr;
    std::vector<size_t> unwritten;  // entries write_until has not written yet
};

struct LineMonitor::Tap {
    std::weak_ptr<State> state;
    std::string pc;
    int com;
    void record(Nanos at, bool tx, uint8_t byte) const {
        auto s = state.lock();
        if (!s) return;
        // Taken before the push below, the size is the index the new entry is about to get.
        s->unwritten.push_back(s->entries.size());
        s->entries.push_back(Entry{at, pc, com, tx, byte});
        if (s->sink) *s->sink << format(s->entries.back()) << '\n';
    }
};

namespace {
// Indices of `idx` sorted by time, ties in recording order.
void sort_by_time(std::vector<size_t>& idx, const std::vector<LineMonitor::Entry>& e) {
    std::stable_sort(idx.begin(), idx.end(), [&](size_t a, size_t b) { return e[a].at < e[b].at; });
}
}  // namespace

LineMonitor::LineMonitor() : state_(std::make_shared<State>()) {}
LineMonitor::~LineMonitor() = default;

void LineMonitor::watch(Machine& m) {
    // A machine without COM ports attached is passed over silently.
    auto* ports = m.component<ComPorts>();
    if (!ports) return;
    for (int n = 1; n <= ComPorts::COUNT; ++n)
        if (Uart8250* u = ports->uart(n)) watch(*u, m.name(), n);
}

void LineMonitor::watch(Uart8250& u, std::string pc, int com) {
    auto tap = std::make_shared<const Tap>(Tap{state_, std::move(pc), com});
    u.add_tap([tap](Nanos at, bool tx, uint8_t byte) { tap->record(at, tx, byte); });
}

void LineMonitor::set_sink(std::ostream* out) { state_->sink = out; }

void LineMonitor::write_until(std::ostream& out, Nanos upto) {
    auto& s = *state_;
    // Indices left from an earlier call are sorted in again with the newer ones. With times 5, 3,
    // 9 and `upto` 5, this writes 3 and 5 and keeps 9 for later.
    sort_by_time(s.unwritten, s.entries);
    size_t n = 0;
    while (n < s.unwritten.size() && s.entries[s.unwritten[n]].at <= upto) out << format(s.entries[s.unwritten[n++]]) << '\n';
    s.unwritten.erase(s.unwritten.begin(), s.unwritten.begin() + long(n));
}

const std::vector<LineMonitor::Entry>& LineMonitor::entries() const { return state_->entries; }

std::vector<uint8_t> LineMonitor::bytes(const std::string& pc, int com, bool tx) const {
    std::vector<uint8_t> out;
    for (const Entry& e : state_->entries)
        if (e.pc == pc && e.com == com && e.tx == tx) out.push_back(e.byte);
    return out;
}

// The division drops the fraction, so entries that sort apart can show the same microsecond.
std::string LineMonitor::format(const Entry& e) { return line_log_entry(e.at / US, e.pc, e.com, e.tx, e.byte); }

std::string LineMonitor::text() const {
    std::vector<size_t> idx(state_->entries.size());
    for (size_t i = 0; i < idx.size(); ++i) idx[i] = i;
    sort_by_time(idx, state_->entries);
    std::string s;
    for (size_t i : idx) s += format(state_->entries[i]) + "\n";
    return s;
}

void LineMonitor::clear() {
    // Both lists go together, since `unwritten` indexes into `entries`; the sink stays set.
    state_->entries.clear();
    state_->unwritten.clear();
}

}  // namespace pc
