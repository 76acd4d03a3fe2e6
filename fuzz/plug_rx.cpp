// Bytes from the world outside (a TCP peer, a serial device) through an
// outside plug into a UART's receive path, arriving in chunks of any size at
// any pace, with the program raising and dropping DTR and RTS meanwhile and
// the peer going away. Whatever arrives, the program reads only bytes the
// peer sent, in the order it sent them (the UART may lose some to overrun,
// never invent or reorder them), the plug's queue stays bounded, and the
// machine neither faults nor hangs.
//
// The input: byte 0 the line speed and format; then 0xFF n lets (n + 1) x
// 200 us pass, 0xFE n writes n to the modem control register (DTR, RTS,
// OUT2; never loopback), 0xFD n lets the program read up to n bytes, 0xFC
// closes the peer's end; every other run of bytes is written by the peer in
// one go.
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

#include "fuzz/run_here.h"
#include "fuzz/targets.h"
#include "pcsim/plugs/outside_plug.h"
#include "platform/com_ports.h"
#include "platform/machine.h"

namespace gvfuzz {

namespace {

// An outside plug whose far end is a socket this target holds.
class SocketPlug : public pcsim::OutsidePlug {
public:
    explicit SocketPlug(int fd) { io_fd_ = fd; }
    std::string label() const override { return "fuzz socket"; }
};

constexpr uint16_t COM1 = 0x3F8;
constexpr uint16_t DIVISORS[] = {384, 96, 48, 12, 6, 3, 2, 1};  // 300 to 115200 bps

}  // namespace

int fuzz_plug_rx(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) fuzz_fail("plug_rx", "no socket pair", data, size);
    ::fcntl(fds[0], F_SETFL, O_NONBLOCK);
    ::fcntl(fds[1], F_SETFL, O_NONBLOCK);
    int peer = fds[1];

    static std::optional<pc::Machine> machine;
    machine.reset();
    pc::Machine& m = machine.emplace();
    // The UART is polled: no interrupts. The timer keeps running, as on
    // pcsim's PCs, so that a poll finding nothing waits for its next tick.
    m.out(0x21, 0xFF);
    pc::ComPorts& com = pc::ComPorts::install(m);
    SocketPlug plug(fds[0]);
    com.plug(1, &plug);

    std::vector<uint8_t> sent, got;
    // The peer is this code, so a socket that was found quiet stays quiet
    // until the peer writes or leaves, as long as the plug waits for the same
    // things: no need to ask the kernel again (a poll for every status read
    // would cost more than the reads).
    std::vector<pollfd> polls, quiet;
    bool peer_acted = true;
    auto same_wait = [&] {
        if (polls.size() != quiet.size()) return false;
        for (size_t k = 0; k < polls.size(); ++k)
            if (polls[k].fd != quiet[k].fd || polls[k].events != quiet[k].events) return false;
        return true;
    };
    auto socket_quiet = [&] { return !peer_acted && same_wait(); };
    auto service = [&] {
        polls.clear();
        plug.poll_fds(polls);
        if (polls.empty()) return;
        if (socket_quiet()) return;
        if (::poll(polls.data(), nfds_t(polls.size()), 0) < 0) return;
        peer_acted = false;
        bool ready = false;
        for (const pollfd& p : polls) ready = ready || p.revents != 0;
        if (!ready) {
            quiet = polls;
            return;
        }
        quiet.clear();
        plug.service(polls);
    };
    // Once nothing is queued in the plug and the socket can hold nothing new,
    // every further read of a run finds nothing: the run ends there rather
    // than waiting out the rest of its reads (which only cost time).
    auto nothing_can_arrive = [&] { return !plug.rx_pending() && (polls.empty() || socket_quiet()); };
    auto read_up_to = [&](int n) {
        for (int k = 0; k < n; ++k) {
            service();
            if (!(m.in(COM1 + 5) & 1)) m.idle_next(m.now() + 10 * pc::MS);
            if (m.in(COM1 + 5) & 1) got.push_back(m.in(COM1));
            else if (nothing_can_arrive()) break;
        }
    };

    // The input itself may ask for a long wait: "0xFD 255" reads 255 times,
    // each waiting up to 10 ms for a byte that may never come and polling the
    // status twice, and a poll that finds nothing may wait for the next timer
    // tick (55 ms): up to 30 s for two input bytes. The time limit is an hour
    // past the longest the input can ask for.
    const pc::Nanos asked = pc::Nanos(size + 128) * 16 * pc::SEC;
    const RunResult run = run_here(m, 3600 * pc::SEC + asked, [&] {
        const uint8_t format = data[0];
        m.out(COM1 + 3, 0x80);
        m.out(COM1, uint8_t(DIVISORS[format & 7]));
        m.out(COM1 + 1, uint8_t(DIVISORS[format & 7] >> 8));
        m.out(COM1 + 3, uint8_t((format >> 3) & 0x1F));
        m.out(COM1 + 4, 0x0B);  // DTR, RTS, OUT2
        size_t i = 1;
        while (i < size) {
            const uint8_t b = data[i];
            if (b >= 0xFC && i + 1 < size) {
                const uint8_t n = data[i + 1];
                i += 2;
                if (b == 0xFF) m.idle_until(m.now() + pc::Nanos(n + 1) * 200 * pc::US);
                else if (b == 0xFE) m.out(COM1 + 4, uint8_t(n & 0x0F));
                else if (b == 0xFD) read_up_to(n);
                else if (peer >= 0) {
                    ::close(peer);
                    peer = -1;
                    peer_acted = true;
                }
                service();
                continue;
            }
            size_t j = i;
            while (j < size && (data[j] < 0xFC || j + 1 >= size)) ++j;
            if (peer >= 0) {
                ssize_t n = ::write(peer, data + i, j - i);
                if (n > 0) sent.insert(sent.end(), data + i, data + i + n);
                peer_acted = true;
            }
            i = j;
            service();
        }
        read_up_to(64);
    });
    if (peer >= 0) ::close(peer);
    com.plug(1, nullptr);
    fail_unless_done("plug_rx", run, data, size);

    // What the program read is what the peer sent, less what overran, in the
    // peer's order. The format is the UART's own, so no byte is garbled.
    size_t at = 0;
    for (uint8_t b : got) {
        const uint8_t mask = uint8_t((1u << (5 + (data[0] >> 3 & 3))) - 1);
        while (at < sent.size() && uint8_t(sent[at] & mask) != b) ++at;
        if (at == sent.size())
            fuzz_fail("plug_rx", "the program read a byte the peer never sent (or out of order): " + std::to_string(b),
                      data, size);
        ++at;
    }
    return 0;
}

}  // namespace gvfuzz
