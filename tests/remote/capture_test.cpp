// The capture trace in GVR.CAP, byte for byte, through a stand-in for the DOS
// file services that keeps the one file in memory.
#include <string>

#include "tests/remote/fixture.h"

namespace gvr::test {
namespace {

// Handle-based file services for one file: open, create, seek, write, close.
struct OneFileDos {
    bool exists = false;
    std::string content;
    std::string name_opened;
    size_t pos = 0;
    int opens = 0, creates = 0, closes = 0;
    bool refuse = false;  // every open and create fails (a full or locked disk)

    void install(pc::Machine& m) {
        pc::FarPtr at{0x0100, 0xF800};
        m.bind(at, [this, &m](pc::Regs& r) { call(m, r); }, "test dos");
        m.set_vector(0x21, at);
    }

    void call(pc::Machine& m, pc::Regs& r) {
        r.set_cf(false);
        switch (r.ah) {
        case 0x3D:
            ++opens;
            name_opened = name_at(m, r);
            if (refuse || !exists) return fail(r, refuse ? 5 : 2);
            pos = 0;
            r.ax = 5;
            return;
        case 0x3C:
            ++creates;
            if (refuse) return fail(r, 5);
            exists = true;
            content.clear();
            pos = 0;
            r.ax = 5;
            return;
        case 0x42:
            if (r.al == 2) pos = content.size();
            r.dx = 0;
            r.ax = uint16_t(pos);
            return;
        case 0x40: {
            std::string bytes(r.cx, '\0');
            for (uint16_t i = 0; i < r.cx; ++i) bytes[i] = char(m.mem().rd8(r.ds, uint16_t(r.dx + i)));
            if (content.size() < pos + bytes.size()) content.resize(pos + bytes.size());
            content.replace(pos, bytes.size(), bytes);
            pos += bytes.size();
            r.ax = r.cx;
            return;
        }
        case 0x3E: ++closes; return;
        default: return fail(r, 1);
        }
    }
    static std::string name_at(pc::Machine& m, pc::Regs& r) {
        std::string s;
        for (uint16_t i = 0; char c = char(m.mem().rd8(r.ds, uint16_t(r.dx + i))); ++i) s += c;
        return s;
    }
    static void fail(pc::Regs& r, uint16_t code) {
        r.ax = code;
        r.set_cf(true);
    }
};

const std::vector<uint8_t> WORKED = {2, 0x25, 0x2A, 0x21, 0x21, 0x21, 0x24, 0x41, 0x1D, 0x61, 0x62, 0x63, 4, 0x30};

std::string worked_trace() {
    std::string t = "\r\n\r\n";
    t.append(WORKED.begin(), WORKED.end() - 1);  // without the checksum byte
    t += "\r\n\r\n";
    t += "srow=5  scol=10\r\n";
    t += "GS SEEN - message count (micnt) = 1\r\n";
    t += "MSG>0001 msg_oset=     0 msg_len=     3 msg_type=A DATA>abc\r\n";
    return t;
}

void capture_one(RemotePc& pc, Gvr& g, const std::vector<uint8_t>& update, bool open = true, bool close = true) {
    pc.run([&] {
        if (open) g.capture.capture_open();
        for (uint8_t b : update) g.link.serial_rx_byte(b);
        g.decoder.update_decode();
        g.link.rx_state = RX_IDLE;
        if (close) g.capture.capture_close();
    });
}

TEST(Capture, WorkedExampleByteForByte) {
    RemotePc pc(pc::Adapter::colour, 0, 1);
    OneFileDos dos;
    dos.install(pc.m);
    capture_one(pc, *pc.gvr, WORKED);
    EXPECT_EQ(dos.name_opened, "GVR.CAP");
    EXPECT_EQ(dos.creates, 1);
    EXPECT_EQ(dos.closes, 1);
    EXPECT_EQ(dos.content, worked_trace());
}

// A spoilt update painted all the same by the automatic repair is not
// traced: the file holds only updates that passed their checksum.
TEST(Capture, SpoiltUpdatePaintedButNotTraced) {
    RemotePc pc(pc::Adapter::colour, 0, 1);
    OneFileDos dos;
    dos.install(pc.m);
    std::vector<uint8_t> spoilt = WORKED;
    spoilt.back() ^= 0x40;
    pc.run([&] {
        pc.gvr->capture.capture_open();
        for (uint8_t b : spoilt) pc.gvr->link.serial_rx_byte(b);
        pc.gvr->repair.repair_spoilt_update();
        pc.gvr->capture.capture_close();
    });
    EXPECT_EQ(pc.m.video().row_text(0).substr(0, 3), "abc");
    EXPECT_EQ(dos.content, "");
    EXPECT_TRUE(pc.gvr->repair.repair_wanted());
}

TEST(Capture, RepeatMessageLines) {
    RemotePc pc(pc::Adapter::colour, 0, 1);
    OneFileDos dos;
    dos.install(pc.m);
    // Ten spaces, then a literal 'z', in one header of 11 cells; then an
    // escaped zero as a run value (received as 247).
    std::vector<uint8_t> u = update_message({33, 33, 33, 33, 33, 44, 'A', 29, 14, 0x21, 0x2B, 0x20, 'z'});
    capture_one(pc, *pc.gvr, u);
    std::string spaces41(41, ' '), spaces55(55, ' ');
    std::string expect = "\r\n\r\n";
    expect.append(u.begin(), u.end() - 1);
    expect += "\r\n\r\n";
    expect += "srow=1  scol=1\r\n";
    expect += "GS SEEN - message count (micnt) = 1\r\n";
    expect += "MSG>0001 msg_oset=     0 msg_len=    11 msg_type=A DATA>";
    expect += "\r\n" + spaces41 + "Repeat message>\x0E Count:   10  char:  \r\n" + spaces55 + ">z\r\n";
    EXPECT_EQ(dos.content, expect);
}

TEST(Capture, RawBytesOfAnyValueGoOutUnchanged) {
    RemotePc pc(pc::Adapter::colour, 0, 1);
    OneFileDos dos;
    dos.install(pc.m);
    // A zero arrives escaped as 247; a run value 247 is printed as received.
    std::vector<uint8_t> u = update_message({33, 33, 33, 33, 33, 38, 'B', 29, 247, 13, 10, 14, 33, 37, 247});
    capture_one(pc, *pc.gvr, u);
    std::string expect = "MSG>0001 msg_oset=     0 msg_len=     5 msg_type=B DATA>\xF7\r\n";
    expect += "\r\n" + std::string(41, ' ') + "Repeat message>\x0E Count:    4  char: \xF7\r\n" + std::string(55, ' ') + ">\r\n";
    ASSERT_GE(dos.content.size(), expect.size());
    EXPECT_EQ(dos.content.substr(dos.content.size() - expect.size()), expect);
}

TEST(Capture, AppendsAcrossUpdatesAndRuns) {
    RemotePc pc(pc::Adapter::colour, 0, 1);
    OneFileDos dos;
    dos.install(pc.m);
    dos.exists = true;
    dos.content = "earlier";
    Gvr& first = *pc.gvr;
    capture_one(pc, first, WORKED, true, false);
    capture_one(pc, first, WORKED, false, true);
    // A second program run opens the same file again.
    Gvr second(0, 1);
    pc.attach(second);
    capture_one(pc, second, WORKED);
    EXPECT_EQ(dos.creates, 0);
    EXPECT_EQ(dos.opens, 2);
    EXPECT_EQ(dos.content, "earlier" + worked_trace() + worked_trace() + worked_trace());
}

TEST(Capture, NothingWithoutAnOpenFile) {
    struct Case {
        uint16_t capture;
        bool open;
        bool refuse;
    };
    // Capture off; capture on but never opened (resident mode); open refused.
    for (Case c : {Case{0, true, false}, Case{1, false, false}, Case{1, true, true}}) {
        RemotePc pc(pc::Adapter::colour, 0, c.capture);
        OneFileDos dos;
        dos.install(pc.m);
        dos.refuse = c.refuse;
        capture_one(pc, *pc.gvr, WORKED, c.open, c.open);
        EXPECT_TRUE(dos.content.empty());
        EXPECT_EQ(dos.closes, 0);
        EXPECT_EQ(pc.screen_byte(0), 'a');  // painted all the same
    }
}

}  // namespace
}  // namespace gvr::test
