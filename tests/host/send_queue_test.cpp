// GVH's sender: bytes that find the transmitter busy wait in the queue and
// leave from the transmitter's interrupt, in order; a full queue waits for
// the line; a dead transmitter never holds the PC.
#include <gtest/gtest.h>

#include "host_rig.h"
#include "update_reader.h"

namespace gvtest {
namespace {

struct QueueRig : HostRig {
    std::array<uint8_t, 64> room{};
    explicit QueueRig(pc::Nanos char_time) {
        vector_services_install(m);
        uart.char_time = char_time;
        run([&] {
            gv::LineSettings line;
            line.port_number = 1;
            line.baud_rate = 9600;
            g.serial.serial_open(line, [&](uint8_t b) { g.host_rx_dispatch(b); });
            g.sender.send_queue_start(room.data(), uint16_t(room.size()));
        });
        m.run_for(10 * pc::MS);
        uart.sent.clear();
    }
};

TEST(SendQueue, AnswersLeaveFromTheTransmittersInterruptInOrder) {
    // At 9600 bps the answer is built long before the transmitter is free
    // again; on a line of a few LSR reads a character, the sender finds it
    // free while it still builds the answer and feeds it from the queue.
    for (const pc::Nanos char_time : {1042 * pc::US, 20 * pc::US}) {
        SCOPED_TRACE(char_time);
        struct Case {
            const char* name;
            int changed_rows;  // rows that differ from the last-sent copy
        } cases[] = {
            {"nothing changed: a few bytes, all queued", 0},
            {"a row: more than the queue holds", 1},
            {"the whole screen", 25},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            std::vector<uint8_t> want;
            for (bool queued : {false, true}) {
                QueueRig q(char_time);
                if (!queued) q.g.sender.send_queue_start(nullptr, 0);
                for (int r = 0; r < c.changed_rows; ++r)
                    for (int col = 0; col < 80; ++col) q.put(r, col, uint8_t('a' + (r + col) % 26), 7);
                q.uart.deliver({gv::LINK_POLL});
                if (queued && c.changed_rows == 0 && char_time > 100 * pc::US) {
                    // The handler is over long before its answer is on the line:
                    // two bytes out, the rest waiting.
                    q.m.run_for(2 * char_time);
                    EXPECT_LE(q.uart.sent.size(), 3u);
                    EXPECT_GT(q.g.sender.send_queued(), 0);
                    EXPECT_NE(q.uart.ier & 2, 0);
                }
                q.m.run_for(5 * pc::SEC);
                EXPECT_EQ(q.g.sender.send_queued(), 0);
                EXPECT_TRUE(q.m.faults().empty());
                if (!queued) {
                    want = q.uart.sent;
                    continue;
                }
                EXPECT_EQ(q.uart.sent, want) << "the same bytes, queued or not";
                auto u = updates_in(q.uart.sent);
                ASSERT_EQ(u.size(), 1u);
                EXPECT_TRUE(u[0].checksum_ok);
                EXPECT_EQ(q.uart.ier & 2, 0) << "received data only once the queue is empty";
            }
        }
    }
}

TEST(SendQueue, ADeadTransmitterCostsThePatienceOnceAndNeverHangs) {
    QueueRig q(0);
    q.uart.dead_transmitter = true;
    for (int r = 0; r < 25; ++r)
        for (int col = 0; col < 80; ++col) q.put(r, col, uint8_t('a' + (r + col) % 26), 7);
    pc::Nanos t0 = q.m.now();
    for (int poll = 0; poll < 3; ++poll) {
        q.uart.deliver({gv::LINK_POLL});
        q.m.run_for(500 * pc::MS);
    }
    EXPECT_TRUE(q.uart.sent.empty());
    EXPECT_LE(q.g.sender.send_queued(), q.room.size());
    EXPECT_EQ(q.m.pic().isr(), 0);
    EXPECT_LT(q.m.now() - t0, 2 * pc::SEC);
    EXPECT_TRUE(q.m.faults().empty());

    // Alive again: what is queued goes, and the next answer after it.
    q.uart.dead_transmitter = false;
    q.uart.char_time = 1042 * pc::US;
    q.uart.deliver({gv::LINK_POLL});
    q.m.run_for(5 * pc::SEC);
    EXPECT_EQ(q.g.sender.send_queued(), 0);
    auto u = updates_in(q.uart.sent);
    ASSERT_FALSE(u.empty());
    EXPECT_TRUE(u.back().checksum_ok);
}

}  // namespace
}  // namespace gvtest
