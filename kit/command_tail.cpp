#include "kit/command_tail.h"

namespace pc::dos {

int command_tail_split(const char* tail, int length, char* text, int text_size, char** argv, int max_args) {
    int n = 0;
    while (n < length && tail[n] != '\r') ++n;
    int count = 0, used = 0, i = 0;
    auto put = [&](char c) {
        // One byte stays free for the argument's terminating zero.
        if (used < text_size - 1) text[used++] = c;
    };
    for (;;) {
        while (i < n && (tail[i] == ' ' || tail[i] == '\t')) ++i;
        if (i >= n || count >= max_args || used >= text_size) break;
        char* arg = text + used;
        bool quoted = false;
        while (i < n) {
            char c = tail[i];
            if (!quoted && (c == ' ' || c == '\t')) break;
            if (c == '\\') {
                int k = 0;
                while (i < n && tail[i] == '\\') { ++k; ++i; }
                if (i < n && tail[i] == '"') {
                    for (int j = 0; j < k / 2; ++j) put('\\');
                    if (k % 2) { put('"'); ++i; }
                } else {
                    for (int j = 0; j < k; ++j) put('\\');
                }
                continue;
            }
            if (c == '"') {
                quoted = !quoted;
                ++i;
                continue;
            }
            put(c);
            ++i;
        }
        text[used++] = 0;
        argv[count++] = arg;
    }
    if (count < max_args) argv[count] = nullptr;
    return count;
}

}  // namespace pc::dos
