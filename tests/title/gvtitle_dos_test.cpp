// gvtitle as DOS runs it: from the program registry, twice, leaving nothing
// behind but the picture.
#include <gtest/gtest.h>

#include <filesystem>

#include "pcsim/programs.h"
#include "platform/video.h"
#include "tests/support/dos_pc.h"
#include "title/gvtitle.h"
#include "title/title_rows.h"

namespace {

struct McbView {
    uint16_t seg, owner, size;
    char type;
    bool operator==(const McbView&) const = default;
};

// The chain with neighbouring free blocks taken together: DOS leaves a
// freed block split until an allocation walks over it, so this is what
// "the same memory as before" means.
std::vector<McbView> chain(const pc::Dos& dos) {
    std::vector<McbView> v;
    for (const auto& b : dos.mcb_chain()) {
        if (b.owner == 0 && !v.empty() && v.back().owner == 0) {
            v.back().size = uint16_t(v.back().size + 1 + b.size);
            v.back().type = b.type;
        } else {
            v.push_back({b.seg, b.owner, b.size, b.type});
        }
    }
    return v;
}

TEST(GvtitleProgram, RunsTwiceFromDosAndLeavesOnlyThePicture) {
    pctest::DosPc rig({}, std::nullopt, "gvtitle_drive_c");
    pc::Machine& m = rig.m;
    pc::Dos& dos = rig.dos;
    register_gvtitle(dos);
    ASSERT_TRUE(dos.has_program("GVTITLE"));
    const auto before = chain(dos);
    const auto vectors_before = [&] {
        std::vector<uint32_t> v;
        for (int i = 0; i < 256; ++i) v.push_back(m.mem().rd32(uint32_t(i * 4)));
        return v;
    }();

    std::array<uint8_t, 4000> first{};
    ASSERT_TRUE(rig.run([&] {
        EXPECT_EQ(dos.exec("GVTITLE", ""), 0);
        EXPECT_EQ(dos.last_exit_type(), pc::Dos::EXIT_NORMAL);
        first = m.video().raw();
        EXPECT_EQ(dos.exec("C:\\GVTITLE.EXE", ""), 0);
    }, 3600 * pc::SEC)) << rig.fault();

    EXPECT_EQ(m.video().raw(), first);
    EXPECT_EQ(m.video().char_at(0, 0), 0xC9);
    EXPECT_EQ(m.video().char_at(15, 78), 0xBC);
    EXPECT_EQ(m.video().cursor_row(), 19);
    EXPECT_EQ(m.video().cursor_col(), 0);

    EXPECT_EQ(chain(dos), before);
    EXPECT_EQ(dos.mcb_check(), "");
    EXPECT_TRUE(dos.resident_psps().empty());
    EXPECT_EQ(dos.open_files(), 0u);
    EXPECT_TRUE(std::filesystem::is_empty(rig.drive_c()));
    for (int i = 0; i < 256; ++i) EXPECT_EQ(m.mem().rd32(uint32_t(i * 4)), vectors_before[i]) << "vector " << i;
}

}  // namespace
