#include "platform/dos/cmdline.h"

#include "platform/dos/command_tail.h"

namespace pc::dos {

std::vector<std::string> split_command_tail(std::string_view tail) {
    // Room for every argument of any tail: each takes at least one of its
    // characters and adds one terminating zero.
    std::vector<char> text(tail.size() * 2 + 1);
    std::vector<char*> argv(tail.size() + 1);
    int n = command_tail_split(tail.data(), int(tail.size()), text.data(), int(text.size()), argv.data(),
                               int(argv.size()));
    return std::vector<std::string>(argv.begin(), argv.begin() + n);
}

}  // namespace pc::dos
