// The memory control block chain: allocate (first fit), free, resize.
// Adjacent free blocks are joined lazily, when an allocation or a resize
// walks over them, as DOS does.
#include <algorithm>

#include "platform/dos/dos.h"
#include "platform/dos/host_folder.h"

namespace pc {

using namespace dos;

// Read from guest memory on each call, so a change the guest makes to the word before the list of
// lists takes effect at once.
uint16_t Dos::first_mcb() const { return m_.mem().rd16(DOS_SEG, SYSVARS_FIRST_MCB); }

uint16_t Dos::owner_stamp() const { return m_.mem().rd16(DOS_SEG, OWNER_PSP); }

// Copies the chain out in address order. A damaged chain is not reported here: the walk stops at a
// bad type byte or at a link reaching top_, and the caller gets the blocks before it.
std::vector<Dos::Mcb> Dos::mcb_chain() const {
    std::vector<Mcb> out;
    Memory& mem = const_cast<Machine&>(m_).mem();
    uint16_t seg = first_mcb();
    for (int guard = 0; guard < 0x10000; ++guard) {
        McbView b{mem, seg};
        uint8_t t = b.type();
        if (t != 'M' && t != 'Z') break;
        out.push_back({seg, char(t), b.owner(), b.size()});
        if (t == 'Z') break;
        // Summed in 32 bits so an oversized block cannot wrap to a low segment: 9000h + 8000h + 1
        // is 11001h, which 16 bits would turn into 1001h.
        uint32_t next = uint32_t(seg) + b.size() + 1;
        if (next >= top_) break;
        seg = uint16_t(next);
    }
    return out;
}

// Returns an empty string for a sound chain, otherwise a description of the first fault met.
std::string Dos::mcb_check() const {
    Memory& mem = const_cast<Machine&>(m_).mem();
    uint32_t seg = first_mcb();
    for (int guard = 0; guard < 0x10000; ++guard) {
        if (seg >= top_) return "block " + std::to_string(seg) + " lies at or above the top of memory";
        McbView b{mem, uint16_t(seg)};
        uint8_t t = b.type();
        if (t != 'M' && t != 'Z') {
            char buf[64];
            std::snprintf(buf, sizeof buf, "block %04X has type byte %02X", unsigned(seg), t);
            return buf;
        }
        uint32_t end = seg + b.size() + 1;
        if (t == 'Z') {
            // The last block must end exactly at top_: with top_ at A000h, a 'Z' block at 9000h
            // needs size 0FFFh.
            if (end != top_) {
                char buf[80];
                std::snprintf(buf, sizeof buf, "last block %04X ends at %04X, not at the top %04X",
                              unsigned(seg), unsigned(end), unsigned(top_));
                return buf;
            }
            return "";
        }
        seg = end;
    }
    return "chain does not end";
}

// Measures what merging would yield without changing the chain.
uint16_t Dos::largest_free() const {
    uint32_t best = 0, run = 0;
    bool in_run = false;
    for (const Mcb& b : mcb_chain()) {
        if (b.owner == 0) {
            // Joining two free blocks also gains the second one's control paragraph, so neighbours
            // of 10h and 20h count as 31h.
            run = in_run ? run + 1 + b.size : b.size;
            in_run = true;
            best = std::max(best, run);
        } else {
            in_run = false;
        }
    }
    return uint16_t(std::min<uint32_t>(best, 0xFFFF));
}

// Absorbs the free blocks directly behind this one, whose own owner is kept, so it serves both a
// free block being allocated and an owned one being grown.
void Dos::merge_free_after(uint16_t mcb) {
    Memory& mem = m_.mem();
    McbView b{mem, mcb};
    while (b.type() == 'M') {
        uint32_t next = uint32_t(mcb) + b.size() + 1;
        if (next >= top_) break;
        McbView n{mem, uint16_t(next)};
        if ((n.type() != 'M' && n.type() != 'Z') || n.owner() != 0) break;
        uint32_t size = uint32_t(b.size()) + 1 + n.size();
        if (size > 0xFFFF) break;
        // Taking over the neighbour's type passes on the 'Z' mark when the last block is absorbed,
        // which also ends the loop.
        b.set(n.type(), b.owner(), uint16_t(size));
    }
}

// Accepts only a segment reached by walking the chain, so a stray value that happens to look like
// a block is refused. A bad type byte met before it gives ERR_MCB instead of ERR_BLOCK.
int Dos::find_block(uint16_t mcb) const {
    Memory& mem = const_cast<Machine&>(m_).mem();
    uint32_t seg = first_mcb();
    for (int guard = 0; guard < 0x10000 && seg < top_; ++guard) {
        McbView b{mem, uint16_t(seg)};
        uint8_t t = b.type();
        if (t != 'M' && t != 'Z') return ERR_MCB;
        if (seg == mcb) return ERR_NONE;
        if (t == 'Z') return ERR_BLOCK;
        seg += b.size() + 1;
    }
    return ERR_BLOCK;
}

int Dos::mem_alloc(uint16_t paras, uint16_t owner, uint16_t& seg, uint16_t& largest) {
    Memory& mem = m_.mem();
    largest = 0;
    uint32_t cur = first_mcb();
    for (int guard = 0; guard < 0x10000; ++guard) {
        if (cur >= top_) return ERR_MCB;
        McbView b{mem, uint16_t(cur)};
        uint8_t t = b.type();
        if (t != 'M' && t != 'Z') return ERR_MCB;
        if (b.owner() == 0) {
            // Merging comes before the size is read, so fragments left by earlier frees count as
            // one block.
            merge_free_after(uint16_t(cur));
            uint16_t size = b.size();
            if (size >= paras) {
                if (size > paras) {
                    McbView rest{mem, uint16_t(cur + 1 + paras)};
                    // Write the remainder first: it inherits the type that b.set then overwrites
                    // with 'M', and a lost 'Z' would leave the chain without an end. Taking 10h
                    // from a block of 50h leaves 3Fh, one paragraph going to the new control
                    // block; an excess of one leaves a free block of size 0.
                    rest.set(b.type(), 0, uint16_t(size - paras - 1));
                    b.set('M', owner, paras);
                } else {
                    b.set_owner(owner);
                }
                seg = uint16_t(cur + 1);
                return ERR_NONE;
            }
            largest = std::max(largest, size);
        }
        // The type is read again because the merge may have turned this block into the last one; t
        // still holds the old value.
        if (b.type() == 'Z') break;
        cur += b.size() + 1;
    }
    return ERR_MEMORY;
}

int Dos::mem_free(uint16_t seg) {
    uint16_t mcb = uint16_t(seg - 1);
    if (int e = find_block(mcb)) return e;
    McbView b{m_.mem(), mcb};
    // Freeing a free block succeeds but skips the cleanup in released().
    if (b.owner() == 0) return ERR_NONE;
    b.set_owner(0);
    released(seg);
    return ERR_NONE;
}

// Growth only takes free space directly behind the block, which never moves. If that is not
// enough, the block still keeps what it absorbed, and largest reports that size.
int Dos::mem_resize(uint16_t seg, uint16_t paras, uint16_t& largest) {
    uint16_t mcb = uint16_t(seg - 1);
    if (int e = find_block(mcb)) return e;
    Memory& mem = m_.mem();
    McbView b{mem, mcb};
    uint16_t size = b.size();
    if (paras > size) {
        merge_free_after(mcb);
        size = b.size();
        if (paras > size) {
            largest = size;
            return ERR_MEMORY;
        }
    }
    if (paras < size) {
        // The control block of the cut-off tail sits in the first paragraph given up, seg + paras.
        McbView rest{mem, uint16_t(seg + paras)};
        rest.set(b.type(), 0, uint16_t(size - paras - 1));
        b.set('M', b.owner(), paras);
        merge_free_after(rest.seg);
        // The released tail takes whatever handlers were bound in it.
        unbind_block(uint16_t(seg + paras), uint32_t(size - paras));
    }
    return ERR_NONE;
}

void Dos::unbind_block(uint16_t first_seg, uint32_t paras) {
    // With no paragraphs, last would fall below first.
    if (paras == 0) return;
    uint32_t first = uint32_t(first_seg) << 4;
    // Inclusive linear range: segment 1234h with 2 paragraphs covers 12340h to 1235Fh.
    uint32_t last = first + (paras << 4) - 1;
    m_.unbind_range(first, std::min<uint32_t>(last, 0xFFFFF));
}

void Dos::released(uint16_t seg) {
    // The size must still be that of the freed block alone, so this runs before any merge enlarges
    // it.
    McbView b{m_.mem(), uint16_t(seg - 1)};
    unbind_block(seg, b.size());
    // A resident program whose PSP block went back: its object dies once
    // control has left it (its own handler may be the one freeing it).
    auto it = residents_.find(seg);
    if (it != residents_.end()) {
        graveyard_.push_back(std::move(it->second.obj));
        residents_.erase(it);
    }
}

// Allocate (48h), free (49h) and resize (4Ah): registers in, registers out.
void Dos::fn_memory(Regs& r) {
    const uint8_t fn = r.ah;
    uint16_t largest = 0;
    int e = ERR_NONE;
    switch (fn) {
    case 0x48: {
        uint16_t seg = 0;
        e = mem_alloc(r.bx, owner_stamp(), seg, largest);
        if (!e) r.ax = seg;
        break;
    }
    case 0x49: e = mem_free(r.es); break;
    case 0x4A: e = mem_resize(r.es, r.bx, largest); break;
    }
    if (!e) return r.set_cf(false);
    set_error(r, e);
    // What could have been had: the largest block, or none for a bad request.
    if (fn == 0x48) r.bx = e == ERR_MEMORY ? largest : 0;
    if (fn == 0x4A && e == ERR_MEMORY) r.bx = largest;
}

}  // namespace pc
