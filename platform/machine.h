// One simulated IBM PC/AT: memory, I/O bus, CPU state, interrupt dispatch,
// the 8259, the timer tick, the keyboard controller, the text video adapter and
// the BIOS, all driven by one virtual clock.
//
// Program code runs on the machine's own execution context (a fiber), so
// several machines can share one OS thread. Every primitive charges virtual
// time; between primitives, due events run and pending hardware interrupts
// are taken when IF is set.
#pragma once
#include <array>
#include <memory>
#include <string>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include "platform/costs.h"
#include "platform/events.h"
#include "platform/io_bus.h"
#include "platform/memory.h"
#include "platform/pic8259.h"
#include "platform/types.h"

namespace pc {

class Pit;
class Keyboard;
class Video;
class Bios;
class Fiber;

enum class Adapter { colour, mono };

// A machine fault: something a real PC would have crashed or hung on, such as
// a call through a vector that leads nowhere.
struct Fault {
    Nanos when = 0;
    int vector = -1;  // interrupt number involved, -1 when none
    FarPtr address;
    std::string message;
};

// Thrown to unwind a machine's code when it faults; caught at the top of the
// machine's fiber. Never caught by program code.
struct MachineHalt {};

// Something attached to a machine for its whole life (DOS, the COM ports...).
class Component {
public:
    virtual ~Component() = default;
};

class Machine {
public:
    struct Config {
        std::string name = "pc";
        Adapter adapter = Adapter::colour;
        uint16_t memory_kb = 640;
    };

    // How many "nothing new" reads in a row, with no write and no event
    // between them, make a loop a poll loop whose next change can only be the
    // next event.
    static constexpr int POLL_STREAK = 4;

    explicit Machine(Config cfg);
    Machine() : Machine(Config{}) {}
    ~Machine();
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;

    const std::string& name() const { return cfg_.name; }
    const Config& config() const { return cfg_; }

    // ---- time ---------------------------------------------------------
    Nanos now() const { return now_; }
    Costs& costs() { return costs_; }
    EventQueue& events() { return events_; }
    // Advances the clock by `cost`, runs due events and takes pending
    // interrupts. Called by every primitive, so the common case (nothing
    // due, nothing pending, inside the horizon) stays inline.
    void charge(Nanos cost) {
        Nanos t = now_ + cost;
        if (t <= horizon_ && t < events_.next_time() && !(if_ && pic_.intr()) && cost >= 0) {
            now_ = t;
            return;
        }
        charge_slow(cost);
    }
    // Waits until virtual time `t`, running events and interrupts meanwhile.
    void idle_until(Nanos t);
    // Waits for whatever happens next (the next event), at most until `t`.
    void idle_next(Nanos t = NEVER);
    // Called by a read that found "nothing new" (empty key buffer, the tick
    // count, a transmitter still busy...). A tight loop of such reads with no
    // writes in between skips straight to the next event.
    void poll_hint() {
        if (++poll_streak_ >= POLL_STREAK) idle_next(NEVER);
    }
    // Anything that changes state (port writes, memory writes, most calls)
    // ends a poll streak.
    void note_activity() { poll_streak_ = 0; }

    // ---- memory and ports --------------------------------------------
    Memory& mem() { return mem_; }
    const Memory& mem() const { return mem_; }
    IoBus& io() { return io_; }
    uint8_t in(uint16_t port) {
        charge(costs_.port_io);
        return io_.read(port);
    }
    void out(uint16_t port, uint8_t value) {
        charge(costs_.port_io);
        poll_streak_ = 0;
        io_.write(port, value);
    }
    // Program-visible memory access: charges time, counts as activity on write.
    uint8_t peekb(uint16_t seg, uint16_t off) {
        charge(costs_.mem_access);
        uint32_t lin = Memory::linear(seg, off);
        if (BdaView::touches_ticks(lin, 1)) poll_hint();  // the BIOS tick count
        return mem_.rd8(seg, off);
    }
    uint16_t peekw(uint16_t seg, uint16_t off) {
        charge(costs_.mem_access);
        uint32_t lin = Memory::linear(seg, off);
        if (BdaView::touches_ticks(lin, 2)) poll_hint();
        return mem_.rd16(seg, off);
    }
    void pokeb(uint16_t seg, uint16_t off, uint8_t v) {
        charge(costs_.mem_access);
        poll_streak_ = 0;
        mem_.wr8(seg, off, v);
    }
    void pokew(uint16_t seg, uint16_t off, uint16_t v) {
        charge(costs_.mem_access);
        poll_streak_ = 0;
        mem_.wr16(seg, off, v);
    }
    // `words` word reads from seg:off on into `dst` (low byte first), with
    // exactly the time, events and interrupts of that many peekw() calls: the
    // stretches in which nothing can happen are copied in one go.
    void peek_words(uint16_t seg, uint16_t off, uint8_t* dst, size_t words);
    // pokeb() of src[0], src[step], ... at seg:off, off + 2, ... (one byte of
    // each of `cells` text cells; a step of 0 paints one value), with exactly
    // the time, events and interrupts of that many pokeb() calls.
    void pokeb_cells(uint16_t seg, uint16_t off, const uint8_t* src, size_t step, size_t cells);
    // Word by word, seg:off on against `with` (repe cmpsw): the index of the
    // first word that differs, `words` when none does. Each word compared
    // costs a peekw(), with its events and interrupts.
    size_t peek_compare_words(uint16_t seg, uint16_t off, const uint8_t* with, size_t words);
    // The same for two blocks of the program's own memory.
    size_t words_compare(const uint8_t* a, const uint8_t* b, size_t words);

    // ---- CPU ------------------------------------------------------------
    bool interrupts_enabled() const { return if_; }
    void cli();
    void sti();
    // Restores IF without charging (used by dispatch on return).
    void set_if(bool on) { if_ = on; }
    // SS:SP bookkeeping for programs that switch stacks.
    uint16_t ss = 0, sp = 0;
    // Software interrupt `vec` through the IVT, as the INT instruction does.
    void int86(uint8_t vec, Regs& r);
    // PUSHF + CALL FAR: calls `target` as an interrupt handler.
    void call_as_interrupt(FarPtr target, Regs& r, int vector = -1);
    // Direct IVT access.
    FarPtr vector(uint8_t vec) const;
    void set_vector(uint8_t vec, FarPtr p);
    // How deep in interrupt handlers the machine is (0 in plain program code).
    int interrupt_depth() const { return depth_; }

    // ---- native entry points -------------------------------------------
    void bind(FarPtr at, Handler h, std::string name);
    void unbind(FarPtr at);
    // Unbinds every entry point whose linear address lies in [first, last].
    void unbind_range(uint32_t first_linear, uint32_t last_linear);
    bool is_bound(FarPtr at) const;
    std::string bound_name(FarPtr at) const;

    // ---- devices --------------------------------------------------------
    Pic8259& pic() { return pic_; }
    Pit& pit() { return *pit_; }
    Keyboard& keyboard() { return *kbd_; }
    Video& video() { return *video_; }
    Bios& bios() { return *bios_; }
    // Raises hardware interrupt request line `irq` (edge).
    void raise_irq(int irq);

    template <class T>
    T* component() const {
        auto it = components_.find(std::type_index(typeid(T)));
        return it == components_.end() ? nullptr : static_cast<T*>(it->second.get());
    }
    template <class T>
    T& attach(std::unique_ptr<T> c) {
        T& ref = *c;
        components_[std::type_index(typeid(T))] = std::move(c);
        return ref;
    }

    // ---- faults ---------------------------------------------------------
    const std::vector<Fault>& faults() const { return faults_; }
    // Records a fault and stops this machine's code.
    [[noreturn]] void fault(std::string message, int vector = -1, FarPtr at = {});
    bool halted() const { return halted_; }

    // ---- execution ------------------------------------------------------
    // Starts `entry` on the machine's fiber. When it returns the CPU idles
    // (interrupts keep being served) until the machine is destroyed.
    void start(std::function<void()> entry);
    // Runs the machine until virtual time `t` (or until its code stops).
    void run_until(Nanos t);
    void run_for(Nanos d) { run_until(now_ + d); }
    // Runs until the started entry has returned (or `limit` virtual time has
    // passed). Returns true when it returned.
    bool run_until_done(Nanos limit = 3600 * SEC);
    bool entry_done() const { return entry_done_; }
    // The scheduling horizon: code never runs past it; it yields instead.
    Nanos horizon() const { return horizon_; }
    // For a machine whose code runs on the caller's own context: nothing to
    // yield to, so no horizon, and every primitive takes charge()'s inline
    // path between events. Starting it on its fiber later brings one back.
    void run_on_caller() { horizon_ = NEVER; }
    // How far the machine's code may already have run: its horizon, or, for
    // a machine run on the caller (no horizon), now. Whatever comes from
    // outside the machine (another machine, a plug's peer) is scheduled no
    // earlier, so that it never lands inside a stretch already run.
    Nanos settled_until() const { return horizon_ == NEVER ? now_ : horizon_; }
    bool on_own_fiber() const { return on_fiber_; }

private:
    struct Binding {
        Handler fn;
        std::string name;
    };
    // Where an interrupt or call last led, valid while no binding changed.
    struct EntryCache {
        uint32_t linear = 0;
        uint64_t epoch = 0;
        Binding* binding = nullptr;
    };

    void charge_slow(Nanos cost);
    // How many of the next `most` primitives costing `cost` each would take
    // charge()'s inline path: no event due, the horizon not passed, no
    // interrupt to take.
    size_t inline_run(Nanos cost, size_t most) const;
    // Runs `step(i, n)` over `words` words costing `cost` each: `n` words at
    // once where nothing can happen between them, one at a time (events and
    // interrupts first) otherwise. `step` returns how many of its words it
    // took (fewer than `n` stops the walk); the result is the words taken.
    template <class Step>
    size_t run_words(Nanos cost, size_t words, Step step);
    Binding* binding_at(uint32_t linear, int vector);
    // A binding replaced or removed while handlers run may be the one running.
    void retire(std::unique_ptr<Binding> b);
    // Runs due events and takes interrupts; most calls find neither.
    void service() {
        if (halted_) halt();
        if (events_.run_due(now_)) poll_streak_ = 0;
        if (if_ && pic_.intr()) take_interrupts();
    }
    [[noreturn]] void halt();
    void take_interrupts();
    void yield_to_scheduler();
    void dispatch(FarPtr target, Regs& r, int vector);
    // Runs the handler bound at `target`; an interrupt entry also clears IF.
    void enter(FarPtr target, Regs& r, int vector, bool clear_if);

    Config cfg_;
    Costs costs_;
    Nanos now_ = 0;
    Nanos horizon_ = 0;
    EventQueue events_;
    Pic8259 pic_;
    // What every primitive looks at stays together, ahead of the 1.5 MiB of
    // memory and port map.
    bool if_ = true;
    int depth_ = 0;
    int poll_streak_ = 0;
    bool halted_ = false;
    // Whether the machine's own code is running (on its fiber) right now.
    bool on_fiber_ = false;
    bool entry_done_ = false;
    bool stop_at_entry_end_ = false;
    std::unordered_map<uint32_t, std::unique_ptr<Binding>> bindings_;
    uint64_t bindings_epoch_ = 1;
    std::array<EntryCache, 256> by_vector_{};
    std::array<EntryCache, 64> by_address_{};
    std::vector<std::unique_ptr<Binding>> retired_;
    std::vector<Fault> faults_;
    Memory mem_;
    IoBus io_;
    std::unique_ptr<Pit> pit_;
    std::unique_ptr<Keyboard> kbd_;
    std::unique_ptr<Video> video_;
    std::unique_ptr<Bios> bios_;
    std::unique_ptr<Fiber> fiber_;
    std::unordered_map<std::type_index, std::unique_ptr<Component>> components_;
};

}  // namespace pc
