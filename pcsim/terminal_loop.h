// The terminal's loop, shared by the front ends that put a simulated PC's
// screen on this terminal: it keeps virtual time paced to the wall clock,
// passes the keys typed here to the PC, paints what changed, and sleeps until
// something can happen: input, a resize, a descriptor of a plug or of another
// view, or the next event due on a PC. So a key goes out the moment it is
// typed, an update is painted as soon as the PC has taken it, and an idle PC
// costs no processor time.
//
// What is shown, the status row and the keys after the prefix Ctrl-] belong
// to the front end (its Face); the loop knows nothing of links or protocols.
#pragma once
#include <poll.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "pcsim/rig.h"

namespace pc {
class Machine;
}

namespace pcsim {

// A descriptor the loop wakes on besides the terminal and the plugs, and what
// to do when it is ready. A view running on a thread of its own hands its
// keys over through a queue and wakes the loop through such a descriptor (an
// eventfd or a pipe).
struct WakeSource {
    int fd = -1;
    short events = POLLIN;
    std::function<void(short revents)> on_ready;
};

// Other views of the same PCs.
struct LoopExtras {
    std::vector<WakeSource> wakes;
    // After every turn of the loop: the PCs have run up to now and the
    // terminal has been painted.
    std::function<void()> after_turn;
};

class TerminalLoop;

// What the prefix key's letter asks for.
enum class PrefixResult { done, redraw, quit, help, send_prefix, unknown };

class TerminalFace {
public:
    virtual ~TerminalFace() = default;
    // The program's name, for the message on a terminal that is too small.
    virtual std::string name() const = 0;
    // The PC whose screen and keyboard the terminal is.
    virtual pc::Machine& shown() = 0;
    // The row below the PC's screen.
    virtual std::string status() = 0;
    // The key list the prefix then '?' shows.
    virtual std::string help() = 0;
    // The letter typed after the prefix.
    virtual PrefixResult prefix_key(char32_t c) = 0;
    // Asked once a turn: true ends the loop with status 0.
    virtual bool finished() { return false; }
};

// Runs until the face says it is finished, quit is asked for, every PC's
// program has ended, or SIGTERM/SIGHUP. Returns the exit status; throws
// SetupError when stdin/stdout is no terminal.
int run_terminal_loop(Rig& rig, TerminalFace& face, double speed, LoopExtras extras);

}  // namespace pcsim
