// linerelay: joins two ends of a serial line carried over TCP.
//   linerelay [--log FILE] END END      END: listen:[HOST:]PORT | connect:HOST:PORT
// Listening ends bind to 127.0.0.1 unless a host is named. Runs until
// killed; prints the bound ports on stderr.
#include <csignal>
#include <cstdio>
#include <string>
#include <thread>

#include "tools/line_relay.h"

namespace {
volatile std::sig_atomic_t stop = 0;
void on_signal(int) { stop = 1; }
}  // namespace

int main(int argc, char** argv) {
    using namespace linktools;
    std::string log, ends[2];
    int n = 0;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--log" && i + 1 < argc) log = argv[++i];
        else if (n < 2 && !a.starts_with("--")) ends[n++] = a;
        else n = 3;
    }
    if (n != 2) {
        std::fprintf(stderr, "usage: linerelay [--log FILE] listen:[HOST:]PORT|connect:HOST:PORT (twice)\n");
        return 2;
    }
    try {
        LineRelay relay(parse_relay_end(ends[0]), parse_relay_end(ends[1]), log);
        std::signal(SIGINT, on_signal);
        std::signal(SIGTERM, on_signal);
        std::fprintf(stderr, "linerelay: A on %u, B on %u\n", relay.port(LineRelay::A), relay.port(LineRelay::B));
        while (!stop) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "linerelay: %s\n", e.what());
        return 2;
    }
}
