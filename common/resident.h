// Resident module control, shared by GVH and GVR: finding a copy that is
// already resident, the control vector through which a second run reaches
// it, the commands such a run passes, going resident, the places where DOS
// keeps the current PSP, counting disk calls in progress, and unloading.
//
// Each module plugs in what is its own before resident_go: the vectors it
// hooks, vectors it points at a handler and clears on unload, the vector its
// serial line took itself, and the first step of its terminate command. An
// unload needs every one of those vectors to be the module's still.
//
// An unload is decided before anything is touched. A vector that another
// program has hooked since holds that program's pointer into the module;
// taking the module away under it would leave the other program chaining
// into freed memory, and putting the module's saved handler back over it
// would cut the other program off. So a terminate command either finds every
// such vector still the module's and undoes everything, or changes nothing
// and leaves the module working, suspended.
#pragma once
#include <array>
#include <cstdint>

#include "common/module_context.h"

namespace gv {

// The initialised block that opens a module's data segment: the signature
// "HOST" with its zero byte, then the words the build fixes.
constexpr char RESIDENT_SIGNATURE[] = "HOST";
constexpr int RESIDENT_SIGNATURE_BYTES = 4;  // the zero byte is not compared
constexpr uint16_t RESIDENT_SIGNATURE_OFFSET = 0;
constexpr uint16_t RESIDENT_PARAGRAPHS_OFFSET = 5;
constexpr uint16_t RESIDENT_HOTKEY_OFFSET = 7;
constexpr uint16_t RESIDENT_BLOCK_BYTES = 9;

// Builds that block for ImageLayout::data_init.
pc::ImageInit resident_data_init(uint16_t paragraphs, uint16_t hot_key = 0);

constexpr uint8_t CONTROL_VECTOR_FIRST = 0x62;
constexpr uint8_t CONTROL_VECTOR_LAST = 0x67;

constexpr uint16_t RESIDENT_CMD_TERMINATE = 1;
constexpr uint16_t RESIDENT_CMD_RESUME = 2;
constexpr uint16_t RESIDENT_CMD_SUSPEND = 3;

// Command letter of a second run (raised to upper case) as a command number,
// 0 for any other letter.
uint16_t resident_command_from_letter(char letter);

class ResidentControl {
public:
    static constexpr int MAX_HOOKS = 6;

    explicit ResidentControl(ModuleContext& pc) : pc_(pc) {}

    // ---- the module's plug-ins (set before resident_go) ----------------
    // A vector resident_go hooks, in the order plugged; its previous handler
    // is kept and put back by resident_unload. An unload needs it to point
    // at `handler` still.
    void plug_hook(uint8_t vector, pc::FarPtr handler);
    // A vector resident_go points at `handler` and resident_unload sets to
    // 0000:0000 (the host's presence vector). An unload needs it unchanged.
    void plug_cleared_vector(uint8_t vector, pc::FarPtr handler);
    // A vector the module pointed at `handler` itself and its shutdown step
    // puts back (the UART's); an unload needs it unchanged.
    void plug_line_vector(uint8_t vector, pc::FarPtr handler);
    // The first step of the terminate command (the module's serial_close).
    void plug_shutdown(pc::Task first_step) { shutdown_ = first_step; }

    // The handler a plugged hook replaced (valid from resident_go on).
    pc::FarPtr previous(uint8_t vector) const;
    // Entry points of this component's own handlers, bound on first use.
    pc::FarPtr control_entry();
    pc::FarPtr disk_busy_entry();

    // ---- operations ----------------------------------------------------
    // The control vector through which a resident copy answers, or 0; when
    // 0, the first free control vector (if any) now points at `handler`.
    uint16_t resident_find(const char* signature, pc::FarPtr handler);
    // Raises the interrupt of `vector` with `command` in AX.
    void resident_call(uint8_t vector, uint16_t command);
    // Whether a copy still answers behind the control vector `vector`: after
    // a terminate command, false when it has gone.
    bool resident_answers(uint8_t vector);
    // The handler on control_vector; the command comes in AX.
    void resident_control_isr(pc::Regs& r);
    // Sets control_vector back to 0000:0000 (an aborted first load).
    void control_vector_release();
    // Prepares the shared values, installs the hooks and stays resident with
    // the RESIDENT_PARAGRAPHS of the module's data block. DOS does not come
    // back from the terminate-and-stay-resident call.
    void resident_go();
    void psp_locations_find();
    void psp_switch_to_own();
    void psp_switch_back();
    // The interrupt 13h hook.
    void disk_busy_isr(pc::Regs& r);
    // The terminate command: the module's shutdown step and the unload when
    // every plugged vector is still the module's, else suspended := 1 and
    // nothing else changes.
    void resident_unload_check();
    // Whether every vector an unload would put back still points at the module.
    bool resident_unload_possible();

    // ---- shared values ---------------------------------------------------
    uint16_t control_vector = 0;
    uint16_t suspended = 0;
    uint16_t resident_paragraphs = 0;
    uint16_t own_psp = 0;
    pc::FarPtr indos_ptr;
    uint16_t dos_data_segment = 0;
    pc::FarPtr own_dta;
    std::array<uint16_t, 2> psp_locations{};
    uint16_t psp_location_count = 0;
    uint16_t saved_foreground_psp = 0;
    uint16_t disk_busy_count = 0;
    uint16_t popup_stack_top = 0;
    uint16_t code_seg = 0, data_seg = 0, stack_seg = 0;
    bool unloaded = false;

private:
    // Puts the vectors back, gives up the control vector and frees the
    // module's memory; only once resident_unload_possible has said yes.
    void resident_unload();

    enum class HookKind : uint8_t {
        hooked,   // installed by resident_go, restored by resident_unload
        cleared,  // installed by resident_go, set to 0000:0000 by resident_unload
        line,     // installed and put back by the module's serial line
    };
    struct Hook {
        uint8_t vector = 0;
        pc::FarPtr handler;
        pc::FarPtr previous;
        HookKind kind = HookKind::hooked;
    };
    void plug(uint8_t vector, pc::FarPtr handler, HookKind kind);
    ModuleContext& pc_;
    std::array<Hook, MAX_HOOKS> hooks_{};
    int hook_count_ = 0;
    pc::Task shutdown_;
    pc::FarPtr control_entry_, disk_busy_entry_;
};

}  // namespace gv
