#include "platform/machine.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/bios.h"
#include "platform/fiber.h"
#include "platform/keyboard.h"
#include "platform/pit.h"
#include "platform/video.h"

namespace pc {

Machine::Machine(Config cfg) : cfg_(std::move(cfg)) {
    io_.claim(0x20, 0x21, &pic_);
    kbd_ = std::make_unique<Keyboard>(*this);
    io_.claim(0x60, 0x60, kbd_.get());
    io_.claim(0x61, 0x61, kbd_.get());
    io_.claim(0x64, 0x64, kbd_.get());
    video_ = std::make_unique<Video>(*this, cfg_.adapter);
    pit_ = std::make_unique<Pit>(*this);
    bios_ = std::make_unique<Bios>(*this);
    bios_->power_on();
    pit_->start();
}

Machine::~Machine() {
    // Unwind any program code first, while everything it may touch still exists.
    fiber_.reset();
    components_.clear();
}

// ---- time -------------------------------------------------------------

void Machine::charge_slow(Nanos cost) {
    Nanos t = now_ + cost;
    while (t > horizon_ && on_own_fiber()) {
        if (horizon_ > now_) now_ = horizon_;
        service();
        yield_to_scheduler();
    }
    if (t > now_) now_ = t;
    if (now_ >= events_.next_time() || (if_ && pic_.intr())) service();
}

void Machine::halt() { throw MachineHalt{}; }

void Machine::take_interrupts() {
    while (if_ && pic_.intr()) {
        uint8_t vec = pic_.acknowledge();
        poll_streak_ = 0;
        Regs r;
        if_ = false;  // the acknowledge cycle itself cannot be interrupted
        charge(costs_.int_entry);
        if_ = true;
        dispatch(vector(vec), r, vec);
    }
}

void Machine::idle_next(Nanos limit) {
    // An interrupt that came while IF was clear (inside a handler that has
    // returned since) is taken now, as the CPU takes it after the IRET: the
    // wait is not the place to hold it back until whatever comes next.
    if (if_ && pic_.intr()) {
        take_interrupts();
        return;
    }
    for (;;) {
        Nanos t = std::min(events_.next_time(), limit);
        if (t <= horizon_ || !on_own_fiber()) {
            if (t != NEVER && t > now_) now_ = t;
            service();
            return;
        }
        if (horizon_ > now_) now_ = horizon_;
        service();
        yield_to_scheduler();
    }
}

void Machine::idle_until(Nanos t) {
    // A program that waits on purpose is pacing itself, not spinning: the
    // reads after the wait get their own streak.
    poll_streak_ = 0;
    while (now_ < t) {
        Nanos before = now_;
        idle_next(t);
        if (now_ == before && !on_own_fiber() && events_.next_time() > t) {
            now_ = t;  // nothing scheduled before t and nobody to wait for
            service();
        }
    }
}

void Machine::yield_to_scheduler() {
    on_fiber_ = false;
    fiber_->suspend();
    // A fiber being destroyed unwinds from here with fiber_ already gone:
    // whatever its destructors call runs as if from outside.
    on_fiber_ = fiber_ != nullptr;
}

// ---- memory and ports ---------------------------------------------------

size_t Machine::inline_run(Nanos cost, size_t most) const {
    if ((if_ && pic_.intr()) || cost < 0) return 0;
    const Nanos limit = std::min(events_.next_time() - 1, horizon_);
    if (limit < now_ + cost) return 0;
    return cost == 0 ? most : std::min(most, size_t((limit - now_) / cost));
}

template <class Step>
size_t Machine::run_words(Nanos cost, size_t words, Step step) {
    size_t i = 0;
    while (i < words) {
        size_t n = inline_run(cost, words - i);
        size_t took;
        if (n) {
            took = step(i, n);
            now_ += Nanos(took == n ? took : took + 1) * cost;
        } else {
            charge(cost);
            n = 1;
            took = step(i, 1);
        }
        i += took;
        if (took < n) break;
    }
    return i;
}

namespace {

// Of `n` words at a and b, how many lead up to the first that differs.
size_t words_equal(const uint8_t* a, const uint8_t* b, size_t n) {
    if (std::memcmp(a, b, 2 * n) == 0) return n;
    size_t i = 0;
    constexpr size_t CHUNK = 32;
    while (i + CHUNK <= n && std::memcmp(a + 2 * i, b + 2 * i, 2 * CHUNK) == 0) i += CHUNK;
    while (a[2 * i] == b[2 * i] && a[2 * i + 1] == b[2 * i + 1]) ++i;
    return i;
}

// Whether `bytes` bytes read at seg:off (linear `lin`) can be taken as one
// block: no segment or address wrap, and none of the tick count, whose reads
// are the poll hint that peekw() gives.
bool block_read_plain(uint16_t off, uint32_t lin, uint32_t bytes) {
    return uint32_t(off) + bytes <= 0x10000 && lin + bytes <= Memory::SIZE && !BdaView::touches_ticks(lin, bytes);
}

}  // namespace

void Machine::peek_words(uint16_t seg, uint16_t off, uint8_t* dst, size_t words) {
    const uint32_t lin = Memory::linear(seg, off);
    if (!block_read_plain(off, lin, uint32_t(2 * words))) {
        for (size_t i = 0; i < words; ++i) {
            uint16_t w = peekw(seg, uint16_t(off + 2 * i));
            dst[2 * i] = uint8_t(w);
            dst[2 * i + 1] = uint8_t(w >> 8);
        }
        return;
    }
    // Nothing can change memory during the reads that take the inline path,
    // so they are one copy.
    const uint8_t* src = mem_.data() + lin;
    run_words(costs_.mem_access, words, [&](size_t i, size_t n) {
        std::memcpy(dst + 2 * i, src + 2 * i, 2 * n);
        return n;
    });
}

void Machine::pokeb_cells(uint16_t seg, uint16_t off, const uint8_t* src, size_t step, size_t cells) {
    if (cells == 0) return;
    const uint32_t lin = Memory::linear(seg, off);
    const uint32_t span = uint32_t(2 * cells - 1);
    // A segment or address wrap: write by write.
    if (uint32_t(off) + span > 0xFFFF || lin + span >= Memory::SIZE) {
        for (size_t i = 0; i < cells; ++i) pokeb(seg, uint16_t(off + 2 * i), src[i * step]);
        return;
    }
    // The writes that take the inline path run nothing in between, so they
    // are one store.
    run_words(costs_.mem_access, cells, [&](size_t i, size_t n) {
        poll_streak_ = 0;
        mem_.write_cells(lin + uint32_t(2 * i), src + i * step, step, n);
        return n;
    });
}

size_t Machine::peek_compare_words(uint16_t seg, uint16_t off, const uint8_t* with, size_t words) {
    const uint32_t lin = Memory::linear(seg, off);
    if (!block_read_plain(off, lin, uint32_t(2 * words))) {
        for (size_t i = 0; i < words; ++i)
            if (peekw(seg, uint16_t(off + 2 * i)) != uint16_t(with[2 * i] | with[2 * i + 1] << 8)) return i;
        return words;
    }
    const uint8_t* src = mem_.data() + lin;
    return run_words(costs_.mem_access, words,
                     [&](size_t i, size_t n) { return words_equal(src + 2 * i, with + 2 * i, n); });
}

size_t Machine::words_compare(const uint8_t* a, const uint8_t* b, size_t words) {
    return run_words(costs_.mem_access, words,
                     [&](size_t i, size_t n) { return words_equal(a + 2 * i, b + 2 * i, n); });
}

// ---- CPU ------------------------------------------------------------------

void Machine::cli() {
    if_ = false;
    charge(costs_.cli_sti);
}

void Machine::sti() {
    if_ = true;
    charge(costs_.cli_sti);
}

FarPtr Machine::vector(uint8_t vec) const {
    return FarPtr{mem_.rd16(uint32_t(vec) * 4), mem_.rd16(uint32_t(vec) * 4 + 2)};
}

void Machine::set_vector(uint8_t vec, FarPtr p) {
    mem_.wr16(uint32_t(vec) * 4, p.off);
    mem_.wr16(uint32_t(vec) * 4 + 2, p.seg);
}

void Machine::int86(uint8_t vec, Regs& r) {
    charge(costs_.int_entry);
    dispatch(vector(vec), r, vec);
}

void Machine::call_as_interrupt(FarPtr target, Regs& r, int vec) {
    charge(costs_.int_entry);
    // PUSHF + CALL FAR leaves IF alone; the handler's IRET restores it.
    enter(target, r, vec, false);
}

void Machine::dispatch(FarPtr target, Regs& r, int vec) { enter(target, r, vec, true); }

Machine::Binding* Machine::binding_at(uint32_t linear, int vec) {
    EntryCache& c = vec >= 0 && vec < 256 ? by_vector_[size_t(vec)] : by_address_[(linear ^ (linear >> 6)) & 63];
    if (c.linear == linear && c.epoch == bindings_epoch_) return c.binding;
    auto it = bindings_.find(linear);
    Binding* b = it == bindings_.end() ? nullptr : it->second.get();
    c = EntryCache{linear, bindings_epoch_, b};
    return b;
}

void Machine::retire(std::unique_ptr<Binding> b) {
    ++bindings_epoch_;
    if (b && depth_ > 0) retired_.push_back(std::move(b));
}

void Machine::enter(FarPtr target, Regs& r, int vec, bool clear_if) {
    Binding* b = binding_at(target.linear(), vec);
    if (!b) {
        char buf[160];
        if (vec >= 0 && clear_if)
            std::snprintf(buf, sizeof buf, "interrupt %02Xh leads to %s, where nothing is bound", vec,
                          to_string(target).c_str());
        else
            std::snprintf(buf, sizeof buf, "call to %s, where nothing is bound", to_string(target).c_str());
        fault(buf, vec, target);
    }
    // The handler may unbind itself (a resident program freeing its own
    // memory): retire() keeps it until no handler runs any more.
    struct Restore {
        Machine& m;
        bool saved_if;
        ~Restore() {
            if (--m.depth_ == 0 && !m.retired_.empty()) m.retired_.clear();
            m.if_ = saved_if;
        }
    } restore{*this, if_};
    if (clear_if) if_ = false;
    depth_++;
    b->fn(r);
}

// ---- native entry points ----------------------------------------------

void Machine::bind(FarPtr at, Handler h, std::string name) {
    auto& slot = bindings_[at.linear()];
    retire(std::move(slot));
    slot = std::make_unique<Binding>(Binding{std::move(h), std::move(name)});
}

void Machine::unbind(FarPtr at) {
    auto it = bindings_.find(at.linear());
    if (it == bindings_.end()) return;
    retire(std::move(it->second));
    bindings_.erase(it);
}

void Machine::unbind_range(uint32_t first, uint32_t last) {
    for (auto it = bindings_.begin(); it != bindings_.end();) {
        if (it->first >= first && it->first <= last) {
            retire(std::move(it->second));
            it = bindings_.erase(it);
        } else {
            ++it;
        }
    }
}

bool Machine::is_bound(FarPtr at) const { return bindings_.count(at.linear()) != 0; }

std::string Machine::bound_name(FarPtr at) const {
    auto it = bindings_.find(at.linear());
    return it == bindings_.end() ? std::string() : it->second->name;
}

void Machine::raise_irq(int irq) { pic_.request(irq); }

// ---- faults -------------------------------------------------------------

void Machine::fault(std::string message, int vec, FarPtr at) {
    faults_.push_back(Fault{now_, vec, at, cfg_.name + ": machine fault: " + message});
    halted_ = true;
    throw MachineHalt{};
}

// ---- execution ------------------------------------------------------------

void Machine::start(std::function<void()> entry) {
    fiber_.reset();
    if (horizon_ == NEVER) horizon_ = now_;  // was run on the caller: the fiber yields again
    entry_done_ = false;
    fiber_ = std::make_unique<Fiber>([this, entry = std::move(entry)] {
        try {
            entry();
            entry_done_ = true;
            // Hand control back at once so that a caller waiting for the
            // entry sees it end at its own virtual time.
            yield_to_scheduler();
            for (;;) idle_next(NEVER);  // the CPU idles; interrupts go on
        } catch (const MachineHalt&) {
            halted_ = true;
        }
    });
}

void Machine::run_until(Nanos t) {
    if (t > horizon_) horizon_ = t;
    if (!fiber_) start([] {});
    while (!halted_ && now_ < t) {
        bool was_done = entry_done_;
        on_fiber_ = true;
        fiber_->resume();
        on_fiber_ = false;
        // The entry's end hands control back early once; a caller waiting for
        // it (run_until_done) stops there.
        if (!was_done && entry_done_ && stop_at_entry_end_) return;
    }
    if (halted_ && now_ < t) now_ = t;
}

bool Machine::run_until_done(Nanos limit) {
    Nanos end = now_ + limit;
    stop_at_entry_end_ = true;
    while (!entry_done_ && !halted_ && now_ < end) run_until(end);
    stop_at_entry_end_ = false;
    return entry_done_;
}

}  // namespace pc
