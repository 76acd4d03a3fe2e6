// RTCHECK: the run-time's primitives checked against the BIOS and DOS of the
// PC it runs on. Two uses:
//
//   RTCHECK CHECK file       runs the checks and writes one "name=value" line
//                            per measurement to `file`
//   RTCHECK ARGS file ...    writes argc, then each argv[i] on a line of its
//                            own, to `file`
//
// The values are written as measured; the test that reads them decides what
// is right (tolerances, what the simulated DOS would give).
#include <stdio.h>
#include <string.h>

#include "dosrt/machine_io.h"
#include "dosrt/runtime.h"
#include "dosrt/tools/dos_file.h"

extern "C" {
DOSRT_STACK_ARGS void rtcheck_halt_on_stack(uint32_t ss, uint32_t count);
DOSRT_STACK_ARGS uint32_t rtcheck_flags_across_int(uint32_t flags);
extern char rtcheck_foreign_isr[], rtcheck_iret_isr[];
}

namespace {

constexpr uint8_t VECTOR_OWN = 0x60;     // a vector set aside for programs
constexpr uint8_t VECTOR_NESTED = 0x61;
constexpr uint8_t VECTOR_FOREIGN = 0x62;
constexpr uint8_t VECTOR_CHAINING = 0x63;  // rtcheck_flags_across_int raises it
constexpr uint8_t VECTOR_SPARE = 0x66;

uint16_t stack_pointer() {
    uint32_t sp;
    asm volatile("movl %%esp, %0" : "=r"(sp));
    return uint16_t(sp);
}

class RunTimeCheck : public pc::Program {
public:
    int main(int argc, char** argv) override {
        if (argc >= 3 && strcmp(argv[1], "ARGS") == 0) return arguments(argc, argv);
        if (argc >= 3 && strcmp(argv[1], "CHECK") == 0) return checks(argv[2]);
        return 2;
    }
    pc::ImageLayout image() const override { return {}; }

private:
    char report_[2048] = {};
    uint16_t used_ = 0;

    void line(const char* name, long value) {
        int n = snprintf(report_ + used_, sizeof report_ - used_, "%s=%ld\r\n", name, value);
        if (n > 0 && used_ + n < int(sizeof report_)) used_ = uint16_t(used_ + n);
    }

    bool report_write(const char* name) {
        dosrt::DosFile f;
        bool ok = f.create(name) && f.write(report_, used_);
        return f.close() && ok;
    }

    int arguments(int argc, char** argv) {
        line("argc", argc);
        for (int i = 0; i < argc; ++i) {
            int n = snprintf(report_ + used_, sizeof report_ - used_, "%s\r\n", argv[i]);
            if (n > 0 && used_ + n < int(sizeof report_)) used_ = uint16_t(used_ + n);
        }
        return report_write(argv[2]) ? 0 : 1;
    }

    // A DOS call with a file name in DS:DX.
    pc::Regs dos_named(uint16_t ax, const char* name) {
        pc::Regs r;
        r.ax = ax;
        r.ds = dosrt::code_segment_register();
        r.dx = dosrt::offset_of(name);
        int86(0x21, r);
        return r;
    }

    static constexpr const char* MISSING = "NO_SUCH.FIL";

    // DOS's version, and a call that fails: carry set, the error in AX.
    void version_and_missing_file(const char* prefix) {
        char name[40];
        pc::Regs r;
        r.ah = 0x30;
        int86(0x21, r);
        snprintf(name, sizeof name, "%sdos_major", prefix);
        line(name, r.al);
        r = dos_named(0x3D00, MISSING);
        snprintf(name, sizeof name, "%sopen_missing_cf", prefix);
        line(name, r.cf());
        snprintf(name, sizeof name, "%sopen_missing_ax", prefix);
        line(name, r.ax);
    }

    // ---- int86 against DOS and the BIOS ---------------------------------
    void int86_checks() {
        version_and_missing_file("");

        // One that works: carry clear, a handle in AX.
        static const char temp[] = "RTCHECK.TMP";
        pc::Regs r = dos_named(0x3C00, temp);
        line("create_cf", r.cf());
        line("create_handle_ok", !r.cf() && r.ax >= 5);
        pc::Regs c;
        c.ah = 0x3E;
        c.bx = r.ax;
        int86(0x21, c);
        line("delete_cf", dos_named(0x4100, temp).cf());

        // ES:BX back from DOS: the vector of int 08h as the table holds it.
        r = pc::Regs{};
        r.ax = 0x3508;
        int86(0x21, r);
        line("getvect08_matches_table", r.bx == peek(0, 0x20) && r.es == peek(0, 0x22));

        // Zero flag from the BIOS: no key waiting.
        r = pc::Regs{};
        r.ah = 0x01;
        int86(0x16, r);
        line("key_check_zf", r.zf());

        r = pc::Regs{};
        r.ah = 0x0F;
        int86(0x10, r);
        line("video_mode", r.al & 0x7F);
        line("video_columns", r.ah);

        r = pc::Regs{};
        int86(0x12, r);
        line("memory_kb", r.ax);

        // Our own handler through int86: what it sets, flags included, comes back.
        pc::FarPtr saved = getvect(VECTOR_OWN);
        setvect(VECTOR_OWN, bind_isr(0x100, [](pc::Regs& x) {
            x.ax = uint16_t(x.bx + 1);
            x.es = 0x1234;
            x.si = 0x5678;
            x.set_cf(true);
            x.set_zf(true);
        }, "own"));
        r = pc::Regs{};
        r.bx = 0x4320;
        int86(VECTOR_OWN, r);
        line("own_ax", r.ax);
        line("own_es", r.es);
        line("own_si", r.si);
        line("own_cf", r.cf());
        line("own_zf", r.zf());
        line("own_if_after", (dosrt::flags_register() & pc::FLAG_IF) != 0);
        setvect(VECTOR_OWN, saved);
    }

    // ---- vectors --------------------------------------------------------
    void vector_checks() {
        pc::FarPtr saved = getvect(VECTOR_SPARE);
        pc::FarPtr probe{0x1357, 0x2468};
        setvect(VECTOR_SPARE, probe);
        pc::FarPtr back = getvect(VECTOR_SPARE);
        line("setvect_getvect_round_trip", back == probe);
        line("setvect_in_table", peek(0, VECTOR_SPARE * 4) == probe.off && peek(0, VECTOR_SPARE * 4 + 2) == probe.seg);
        setvect(VECTOR_SPARE, saved);
        line("setvect_restored", getvect(VECTOR_SPARE) == saved);
    }

    // ---- chaining --------------------------------------------------------
    long chained_calls_ = 0;
    pc::FarPtr dos_vector_;

    void chain_checks() {
        dos_vector_ = getvect(0x21);
        // Every DOS call now passes through us on its way to DOS.
        setvect(0x21, bind_isr(0x110, [this](pc::Regs& x) {
            ++chained_calls_;
            chain_intr(dos_vector_, x);
        }, "dos passer"));
        version_and_missing_file("chain_");
        // Put back with DOS itself, not through the hook.
        disable();
        poke(0, 0x21 * 4, dos_vector_.off);
        poke(0, 0x21 * 4 + 2, dos_vector_.seg);
        enable();
        line("chain_calls", chained_calls_);
    }

    // ---- flags a handler leaves alone ------------------------------------
    // Carry and zero, in each of their four combinations: a bit of the mask
    // for each combination that came back as it went in.
    static constexpr uint16_t FLAG_COMBINATIONS[4] = {0, pc::FLAG_CF, pc::FLAG_ZF, pc::FLAG_CF | pc::FLAG_ZF};
    static constexpr uint16_t CF_ZF = pc::FLAG_CF | pc::FLAG_ZF;
    volatile long chaining_calls_ = 0;

    void flag_checks() {
        const pc::FarPtr iret_only{dosrt::offset_of(rtcheck_iret_isr), dosrt::code_segment_register()};
        // int86 to a handler that touches nothing: the block's flags come back.
        long kept = 0;
        for (int i = 0; i < 4; ++i) {
            pc::Regs r;
            r.flags = FLAG_COMBINATIONS[i];
            int86_to(iret_only, r);
            if ((r.flags & CF_ZF) == FLAG_COMBINATIONS[i]) kept |= 1L << i;
        }
        line("int86_flags_kept", kept);

        // An interrupt whose handler chains to one that touches nothing, as
        // a keyboard hook chains to the BIOS: the interrupted code finds its
        // own carry and zero flags afterwards, not those the handler's own
        // code last left.
        pc::FarPtr saved = getvect(VECTOR_CHAINING);
        setvect(VECTOR_CHAINING, bind_isr(0x150, [this, iret_only](pc::Regs& x) {
            chaining_calls_ = chaining_calls_ + 1;
            chain_intr(iret_only, x);
        }, "chaining"));
        kept = 0;
        for (int i = 0; i < 4; ++i)
            if ((rtcheck_flags_across_int(FLAG_COMBINATIONS[i]) & CF_ZF) == FLAG_COMBINATIONS[i]) kept |= 1L << i;
        line("chained_flags_kept", kept);
        line("chaining_calls", chaining_calls_);
        line("if_after_chaining", (dosrt::flags_register() & pc::FLAG_IF) != 0);
        setvect(VECTOR_CHAINING, saved);
    }

    // INT through a vector set for the call, as int86 reaches any handler.
    void int86_to(pc::FarPtr handler, pc::Regs& r) {
        pc::FarPtr saved = getvect(VECTOR_SPARE);
        setvect(VECTOR_SPARE, handler);
        int86(VECTOR_SPARE, r);
        setvect(VECTOR_SPARE, saved);
    }

    // ---- the timer tick, stacks and nesting --------------------------------
    volatile long ticks_ = 0;
    volatile int phase_ = 0;  // 1: main waits in its own code; 2: on a foreign stack
    volatile uint16_t main_phase_sp_ = 0;
    volatile uint16_t foreign_seen_ss_ = 0, foreign_own_sp_ = 0;
    volatile uint16_t nested_seen_ss_ = 0, nested_own_sp_ = 0;
    volatile bool nested_done_ = false;
    pc::FarPtr previous_1c_;

    void tick(pc::Regs& r) {
        ticks_ = ticks_ + 1;
        if (phase_ == 1 && !main_phase_sp_) main_phase_sp_ = stack_pointer();
        if (phase_ == 2 && !nested_done_) {
            foreign_seen_ss_ = r.ss;
            foreign_own_sp_ = stack_pointer();
            pc::Regs n;
            int86(VECTOR_NESTED, n);
            nested_done_ = true;
        }
        chain_intr(previous_1c_, r);
    }

    void timer_checks() {
        pc::FarPtr saved_nested = getvect(VECTOR_NESTED);
        setvect(VECTOR_NESTED, bind_isr(0x120, [this](pc::Regs& x) {
            nested_seen_ss_ = x.ss;
            nested_own_sp_ = stack_pointer();
        }, "nested"));
        previous_1c_ = getvect(0x1C);
        setvect(0x1C, bind_isr(0x130, [this](pc::Regs& x) { tick(x); }, "tick counter"));

        // Ticks counted while delay() waits 2 s, against the BIOS's count.
        uint16_t bios_before = peek(0x40, 0x6C);
        phase_ = 1;
        ticks_ = 0;
        delay(2000);
        long counted = ticks_;
        phase_ = 0;
        line("ticks_in_2000ms", counted);
        line("bios_ticks_in_2000ms", uint16_t(peek(0x40, 0x6C) - bios_before));
        line("main_stack_sp", main_phase_sp_);

        // delay(500) four times, timed by the BIOS tick (18.2 a second).
        bios_before = peek(0x40, 0x6C);
        for (int i = 0; i < 4; ++i) delay(500);
        line("bios_ticks_in_4x500ms", uint16_t(peek(0x40, 0x6C) - bios_before));

        // Interrupts that find a foreign stack: the program's memory beyond
        // its own segment stands in for another program's.
        phase_ = 2;
        rtcheck_halt_on_stack(uint32_t(dosrt::code_segment_register() + 0x1000), 4);
        phase_ = 0;
        line("foreign_seen_ss_is_ours", foreign_seen_ss_ == dosrt::code_segment_register());
        line("foreign_seen_ss_is_foreign", foreign_seen_ss_ == uint16_t(dosrt::code_segment_register() + 0x1000));
        line("foreign_own_sp", foreign_own_sp_);
        line("nested_seen_ss_is_ours", nested_seen_ss_ == dosrt::code_segment_register());
        line("nested_own_sp", nested_own_sp_);
        line("isr_stack_bottom", dosrt::offset_of(dosrt_isr_stack));
        line("isr_stack_top", dosrt::offset_of(dosrt_isr_stack_top));
        line("image_end", dosrt::offset_of(__end));

        setvect(0x1C, previous_1c_);
        setvect(VECTOR_NESTED, saved_nested);
    }

    // ---- calling out of the interrupt stack ----------------------------------
    // A handler on the interrupt stack calls another program's handler,
    // which moves to a stack of its own and is interrupted there: that
    // interrupt moves to the interrupt stack too, and must start below what
    // the first handler still holds.
    volatile int callout_depth_ = 0;
    volatile uint16_t callout_sp_[2] = {};
    volatile uint16_t callout_seen_ss_[2] = {};

    void callout_checks() {
        pc::FarPtr saved_nested = getvect(VECTOR_NESTED), saved_foreign = getvect(VECTOR_FOREIGN);
        const uint16_t cs = dosrt::code_segment_register();
        setvect(VECTOR_FOREIGN, pc::FarPtr{dosrt::offset_of(rtcheck_foreign_isr), cs});
        setvect(VECTOR_NESTED, bind_isr(0x140, [this, cs](pc::Regs& x) {
            int depth = callout_depth_;
            callout_depth_ = depth + 1;
            callout_seen_ss_[depth] = x.ss;
            callout_sp_[depth] = stack_pointer();
            if (depth == 0) {
                pc::Regs f;
                f.ax = uint16_t(cs + 0x1800);
                int86(VECTOR_FOREIGN, f);
            }
        }, "callout"));
        pc::Regs f;
        f.ax = uint16_t(cs + 0x1000);
        int86(VECTOR_FOREIGN, f);
        line("callout_depth", callout_depth_);
        line("callout_outer_ss_foreign", callout_seen_ss_[0] == uint16_t(cs + 0x1000));
        line("callout_inner_ss_foreign", callout_seen_ss_[1] == uint16_t(cs + 0x1800));
        line("callout_outer_sp", callout_sp_[0]);
        line("callout_inner_sp", callout_sp_[1]);
        line("isr_entry_sp_restored", dosrt_isr_entry_sp == dosrt::offset_of(dosrt_isr_stack_top));
        setvect(VECTOR_FOREIGN, saved_foreign);
        setvect(VECTOR_NESTED, saved_nested);
    }

    // ---- word compares ----------------------------------------------------
    // Every length up to nine words with one word changed at every place,
    // past the end as well: the low and high word of a doubleword and an
    // odd length's last word each give the index of the word that differs.
    void compare_checks() {
        uint16_t a[9], b[9];
        int faults = 0;
        for (uint16_t n = 0; n <= 9; ++n)
            for (uint16_t at = 0; at < 9; ++at) {
                for (uint16_t i = 0; i < 9; ++i) a[i] = b[i] = uint16_t(0x0720 + i);
                b[at] = uint16_t(b[at] ^ (at & 1 ? 0x0001 : 0x0100));
                const uint16_t expected = at < n ? at : n;
                faults += dosrt::near_compare_words(a, b, n) != expected;
                faults += dosrt::far_compare_words(dosrt::code_segment_register(), uint16_t(dosrt::offset_of(b)), a,
                                                   n) != expected;
            }
        line("compare_faults", faults);
    }

    // ---- run_on_stack ----------------------------------------------------
    volatile uint16_t task_sp_ = 0;
    void stack_checks() {
        // A stack of the program's own, above the image, as a pop-up's.
        uint16_t top = uint16_t((dosrt::offset_of(__end) + 0x800) & ~0xF);
        run_on_stack(dosrt::code_segment_register(), top, [this] { task_sp_ = stack_pointer(); });
        line("task_stack_top", top);
        line("task_sp", task_sp_);
        line("back_on_main_stack", stack_pointer() > top);
        line("if_after_run_on_stack", (dosrt::flags_register() & pc::FLAG_IF) != 0);
    }

    // A stack too small for what runs on it: the canary behind the image
    // shows it afterwards. The task's buffer reaches below the stack's end;
    // it writes only down to the image's end, into the canary, sparing the
    // image itself.
    void overflow_check() {
        uint16_t top = uint16_t((dosrt::offset_of(__end) + dosrt::CANARY_BYTES + 128) & ~0xF);
        run_on_stack(dosrt::code_segment_register(), top, [] {
            volatile uint8_t deep[160];
            for (auto& b : deep)
                if (dosrt::offset_of(const_cast<uint8_t*>(&b)) >= dosrt::offset_of(__end)) b = 0;
        });
        line("overflow_noticed", !dosrt::canaries_intact());
        dosrt::canaries_set();
    }

    int checks(const char* file) {
        int86_checks();
        vector_checks();
        chain_checks();
        flag_checks();
        timer_checks();
        callout_checks();
        stack_checks();
        compare_checks();
        line("canaries_intact", dosrt::canaries_intact());
        overflow_check();
        return report_write(file) ? 0 : 1;
    }
};

RunTimeCheck the_program;

}  // namespace

pc::Program& dosrt::program() { return the_program; }
