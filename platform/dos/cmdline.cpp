#include "platform/dos/cmdline.h"

namespace pc::dos {

std::vector<std::string> split_command_tail(std::string_view tail) {
    if (auto cr = tail.find('\r'); cr != std::string_view::npos) tail = tail.substr(0, cr);
    std::vector<std::string> args;
    size_t i = 0, n = tail.size();
    for (;;) {
        while (i < n && (tail[i] == ' ' || tail[i] == '\t')) ++i;
        if (i >= n) break;
        std::string arg;
        bool quoted = false;
        while (i < n) {
            char c = tail[i];
            if (!quoted && (c == ' ' || c == '\t')) break;
            if (c == '\\') {
                size_t k = 0;
                while (i < n && tail[i] == '\\') { ++k; ++i; }
                if (i < n && tail[i] == '"') {
                    arg.append(k / 2, '\\');
                    if (k % 2) { arg += '"'; ++i; }
                } else {
                    arg.append(k, '\\');
                }
                continue;
            }
            if (c == '"') {
                quoted = !quoted;
                ++i;
                continue;
            }
            arg += c;
            ++i;
        }
        args.push_back(std::move(arg));
    }
    return args;
}

}  // namespace pc::dos
