#include "common/resident.h"

namespace gv {

pc::ImageInit resident_data_init(uint16_t paragraphs, uint16_t hot_key) {
    pc::ImageInit d;
    // Runs one byte past RESIDENT_SIGNATURE_BYTES, so the paragraph count starts at that length
    // plus one, low byte first.
    for (int i = 0; i <= RESIDENT_SIGNATURE_BYTES; ++i) d.push_back(uint8_t(RESIDENT_SIGNATURE[i]));
    d.push_back(uint8_t(paragraphs));
    d.push_back(uint8_t(paragraphs >> 8));
    d.push_back(uint8_t(hot_key));
    d.push_back(uint8_t(hot_key >> 8));
    return d;
}

uint16_t resident_command_from_letter(char letter) {
    if (letter >= 'a' && letter <= 'z') letter = char(letter - 'a' + 'A');
    switch (letter) {
    case 'T': return RESIDENT_CMD_TERMINATE;
    case 'R': return RESIDENT_CMD_RESUME;
    case 'S': return RESIDENT_CMD_SUSPEND;
    default: return 0;
    }
}

void ResidentControl::plug(uint8_t vector, pc::FarPtr handler, HookKind kind) {
    if (hook_count_ >= MAX_HOOKS) return;
    Hook& h = hooks_[hook_count_++];
    h.vector = vector;
    h.handler = handler;
    h.previous = pc::FarPtr{};
    h.kind = kind;
}

void ResidentControl::plug_hook(uint8_t vector, pc::FarPtr handler) { plug(vector, handler, HookKind::hooked); }

void ResidentControl::plug_cleared_vector(uint8_t vector, pc::FarPtr handler) {
    plug(vector, handler, HookKind::cleared);
}

void ResidentControl::plug_line_vector(uint8_t vector, pc::FarPtr handler) { plug(vector, handler, HookKind::line); }

pc::FarPtr ResidentControl::previous(uint8_t vector) const {
    for (int i = 0; i < hook_count_; ++i)
        if (hooks_[i].vector == vector && hooks_[i].kind == HookKind::hooked) return hooks_[i].previous;
    return {};
}

pc::FarPtr ResidentControl::control_entry() {
    if (control_entry_.is_null())
        control_entry_ = pc_.bind_isr(ENTRY_RESIDENT_CONTROL, [this](pc::Regs& r) { resident_control_isr(r); },
                                      "resident_control_isr");
    return control_entry_;
}

pc::FarPtr ResidentControl::disk_busy_entry() {
    if (disk_busy_entry_.is_null())
        disk_busy_entry_ = pc_.bind_isr(ENTRY_DISK_BUSY, [this](pc::Regs& r) { disk_busy_isr(r); }, "disk_busy_isr");
    return disk_busy_entry_;
}

// Returns the vector of a resident copy, or 0 after claiming the first null vector for handler. If
// no vector was free either, control_vector is left unset.
uint16_t ResidentControl::resident_find(const char* signature, pc::FarPtr handler) {
    // A resident copy of the same program file has its data at the same
    // distance from its code as this one.
    uint16_t d = uint16_t(pc_.data_segment() - pc_.code_segment());
    uint8_t free_vector = 0;
    for (int v = CONTROL_VECTOR_FIRST; v <= CONTROL_VECTOR_LAST; ++v) {
        pc::FarPtr p = pc_.getvect(uint8_t(v));
        if (p.is_null()) {
            if (!free_vector) free_vector = uint8_t(v);
            continue;
        }
        // With code at 1000h and data at 1200h, d is 200h, so a vector into segment 3000h is
        // checked for the signature at 3200h.
        uint16_t data = uint16_t(p.seg + d);
        bool same = true;
        for (int i = 0; i < RESIDENT_SIGNATURE_BYTES && same; ++i)
            same = pc_.peekb(data, uint16_t(RESIDENT_SIGNATURE_OFFSET + i)) == uint8_t(signature[i]);
        if (same) return uint16_t(v);
    }
    if (free_vector) {
        pc_.setvect(free_vector, handler);
        control_vector = free_vector;
    }
    return 0;
}

// vector must be a nonzero result of resident_find; 0 means no copy was found.
void ResidentControl::resident_call(uint8_t vector, uint16_t command) {
    pc::Regs r;
    r.ax = command;
    pc_.int86(vector, r);
}

bool ResidentControl::resident_answers(uint8_t vector) { return !pc_.getvect(vector).is_null(); }

void ResidentControl::resident_control_isr(pc::Regs& r) {
    switch (r.ax) {
    case RESIDENT_CMD_TERMINATE: resident_unload_check(); break;
    case RESIDENT_CMD_RESUME: suspended = 0; break;
    case RESIDENT_CMD_SUSPEND: suspended = 1; break;
    default: break;
    }
}

void ResidentControl::control_vector_release() {
    if (control_vector) pc_.setvect(uint8_t(control_vector), pc::FarPtr{});
    control_vector = 0;
}

void ResidentControl::resident_go() {
    code_seg = pc_.code_segment();
    data_seg = pc_.data_segment();
    stack_seg = data_seg;  // the modules keep their stack in their data segment

    pc::Regs r;
    r.ah = 0x34;
    pc_.int86(0x21, r);
    indos_ptr = pc::FarPtr{r.bx, r.es};
    dos_data_segment = r.es;

    r = pc::Regs{};
    r.ah = 0x2F;
    pc_.int86(0x21, r);
    own_dta = pc::FarPtr{r.bx, r.es};

    psp_locations_find();

    for (int i = 0; i < hook_count_; ++i) {
        Hook& h = hooks_[i];
        if (h.kind == HookKind::line) continue;
        if (h.kind == HookKind::hooked) h.previous = pc_.getvect(h.vector);
        pc_.setvect(h.vector, h.handler);
    }

    resident_paragraphs = pc_.peek(data_seg, RESIDENT_PARAGRAPHS_OFFSET);
    popup_stack_top = uint16_t((resident_paragraphs - (data_seg - code_seg)) * 16 - 300);

    r = pc::Regs{};
    r.ax = 0x3100;
    r.dx = resident_paragraphs;
    pc_.int86(0x21, r);
}

void ResidentControl::psp_locations_find() {
    pc::Regs r;
    r.ah = 0x51;
    pc_.int86(0x21, r);
    own_psp = r.bx;

    r = pc::Regs{};
    r.ah = 0x52;
    pc_.int86(0x21, r);
    uint16_t first_mcb = pc_.peek(r.es, uint16_t(r.bx - 2));

    // DOS keeps the current PSP in its own data, which ends where the memory
    // control blocks begin; the scan never leaves that one segment. Setting
    // the PSP one higher tells a live copy from a stale one (a DTA segment,
    // an MCB owner word). DOSBox keeps one such word, at offset 10h of its
    // data at 00B2h (InDOS at 00B2:0001), and its first block lies at 016Fh.
    psp_location_count = 0;
    uint32_t limit = uint32_t(first_mcb) * 16;
    uint32_t base = uint32_t(dos_data_segment) * 16;
    // With the DOSBox figures above, limit is 16F0h and base B20h, so offsets below BD0h are
    // scanned. Stopping at FFFEh keeps the word read from wrapping.
    for (uint32_t o = 0; o <= 0xFFFE && psp_location_count < 2 && base + o < limit; ++o) {
        if (pc_.peek(dos_data_segment, uint16_t(o)) != own_psp) continue;
        r = pc::Regs{};
        r.ah = 0x50;
        r.bx = uint16_t(own_psp + 1);
        pc_.int86(0x21, r);
        if (pc_.peek(dos_data_segment, uint16_t(o)) == uint16_t(own_psp + 1))
            psp_locations[psp_location_count++] = uint16_t(o);
        // The real PSP goes back before the next offset is compared, since that comparison looks
        // for own_psp.
        r = pc::Regs{};
        r.ah = 0x50;
        r.bx = own_psp;
        pc_.int86(0x21, r);
    }
}

// Calls must pair with psp_switch_back and not nest: a second one would save own_psp as the
// foreground PSP. With no location found, both do nothing.
void ResidentControl::psp_switch_to_own() {
    if (psp_location_count == 0) return;
    saved_foreground_psp = pc_.peek(dos_data_segment, psp_locations[0]);
    for (int i = 0; i < psp_location_count; ++i) pc_.poke(dos_data_segment, psp_locations[i], own_psp);
}

void ResidentControl::psp_switch_back() {
    for (int i = 0; i < psp_location_count; ++i)
        pc_.poke(dos_data_segment, psp_locations[i], saved_foreground_psp);
}

void ResidentControl::disk_busy_isr(pc::Regs& r) {
    // A count rather than a flag, so a nested disk call leaves it nonzero until the outermost one
    // returns.
    ++disk_busy_count;
    pc_.chain_intr(previous(0x13), r);
    --disk_busy_count;
}

void ResidentControl::resident_unload_check() {
    // Decided before the line or any vector is touched: a refused unload
    // leaves the module answering as it did, only suspended.
    if (!resident_unload_possible()) {
        suspended = 1;
        return;
    }
    if (shutdown_) shutdown_();
    resident_unload();
}

bool ResidentControl::resident_unload_possible() {
    for (int i = 0; i < hook_count_; ++i) {
        const Hook& h = hooks_[i];
        if (!(pc_.getvect(h.vector) == h.handler)) return false;
    }
    return true;
}

void ResidentControl::resident_unload() {
    // Every vector here still points at the module (resident_unload_possible
    // said so before anything was touched), so none of them is another
    // program's hook. The line's vector went back with the shutdown step.
    for (int i = 0; i < hook_count_; ++i) {
        const Hook& h = hooks_[i];
        if (h.kind == HookKind::line) continue;
        pc_.setvect(h.vector, h.kind == HookKind::cleared ? pc::FarPtr{} : h.previous);
    }
    control_vector_release();
    pc_.memory_free_owned(own_psp);
    unloaded = true;
}

}  // namespace gv
