// HOOKTSR: a small resident program that hooks one interrupt vector and
// chains every call on to the handler it found there, the way a keyboard
// enhancer or a clock on the screen does. It lets the tests load another
// resident program before or after one of the modules.
//
//   HOOKTSR vv     hooks vector vv (hexadecimal) and stays resident
//   HOOKTSR vv U   unloads the copy behind vector vv, if that vector still
//                  points at it: its previous handler goes back and its
//                  memory blocks are freed
//
// Exit code 0 when done, 1 when the unload is refused (the vector points
// elsewhere now), 2 for a bad command line or no copy behind the vector.
//
// The copy is found through the vector itself: its segment is the copy's
// code segment, and the copy's data block, at the same distance from it as
// this program's, opens with the signature. The block also holds what a
// later run needs to unload the copy.
#pragma once
#include <stdint.h>

#include "kit/program.h"

namespace hooktsr {

constexpr uint16_t SIGNATURE_OFFSET = 0;  // "HKTS" and a zero byte
constexpr uint16_t VECTOR_OFFSET = 5;     // the vector hooked
constexpr uint16_t SAVED_OFFSET = 6;      // the previous handler: offset, segment
constexpr uint16_t PSP_OFFSET = 10;       // the copy's PSP
constexpr uint16_t RESIDENT_PARAGRAPHS = 0x200;

class HookTsr : public pc::Program {
public:
    int main(int argc, char** argv) override {
        if (argc < 2) return 2;
        int vector = hex_read(argv[1]);
        if (vector < 0 || vector > 0xFF) return 2;
        if (argc > 2 && (argv[2][0] == 'U' || argv[2][0] == 'u')) return unload(uint8_t(vector));
        return install(uint8_t(vector));
    }
    pc::ImageLayout image() const override {
        pc::ImageLayout l;
        l.code_paragraphs = 0x40;
        l.data_paragraphs = 0x10;
        static const char signature[] = "HKTS";
        for (char c : signature) l.data_init.push_back(uint8_t(c));
        return l;
    }

private:
    static int hex_read(const char* s) {
        int v = 0, digits = 0;
        for (; *s; ++s, ++digits) {
            char c = *s;
            int d = c >= '0' && c <= '9'   ? c - '0'
                    : c >= 'A' && c <= 'F' ? c - 'A' + 10
                    : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                           : -1;
            if (d < 0 || digits > 2) return -1;
            v = v * 16 + d;
        }
        return digits ? v : -1;
    }

    int install(uint8_t vector) {
        const uint16_t ds = data_segment();
        saved_ = getvect(vector);
        pokeb(ds, VECTOR_OFFSET, vector);
        poke(ds, SAVED_OFFSET, saved_.off);
        poke(ds, uint16_t(SAVED_OFFSET + 2), saved_.seg);
        poke(ds, PSP_OFFSET, psp_segment());
        setvect(vector, bind_isr(0x0010, [this](pc::Regs& r) { chain_intr(saved_, r); }, "hook_tsr"));
        pc::Regs r;
        r.ax = 0x3100;
        r.dx = RESIDENT_PARAGRAPHS;
        int86(0x21, r);
        return 0;
    }

    int unload(uint8_t vector) {
        pc::FarPtr now = getvect(vector);
        if (now.is_null()) return 2;
        const uint16_t copy = uint16_t(now.seg + (data_segment() - code_segment()));
        for (uint16_t i = 0; i < 5; ++i)
            if (peekb(copy, uint16_t(SIGNATURE_OFFSET + i)) != peekb(data_segment(), uint16_t(SIGNATURE_OFFSET + i)))
                return 1;  // someone else's handler: ours is further down the chain, or gone
        if (peekb(copy, VECTOR_OFFSET) != vector) return 1;
        setvect(vector, pc::FarPtr{peek(copy, SAVED_OFFSET), peek(copy, uint16_t(SAVED_OFFSET + 2))});
        memory_free_owned(peek(copy, PSP_OFFSET));
        return 0;
    }

    pc::FarPtr saved_;
};

}  // namespace hooktsr
