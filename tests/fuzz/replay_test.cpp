// The fuzz targets run over their checked-in seeds and over a fixed stream
// of pseudo-random inputs made from them, so every build checks the same
// rules the fuzzer does. The inputs are the same run after run.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "fuzz/targets.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Target = int (*)(const uint8_t*, size_t);

// A corpus holds seeds with telling names (written by hand, or inputs that
// once broke a rule) and inputs a campaign kept for reaching new code, named
// by their hash.
bool campaign_input(const std::filesystem::path& f) {
    const std::string n = f.filename().string();
    return n.size() == 40 && n.find_first_not_of("0123456789abcdef") == std::string::npos;
}

struct Corpus {
    std::vector<Bytes> all;
    std::vector<Bytes> named;
};

Corpus seeds(const char* name) {
    std::vector<std::filesystem::path> files;
    for (auto& e : std::filesystem::directory_iterator(std::filesystem::path(GV_FUZZ_CORPUS) / name))
        if (e.is_regular_file()) files.push_back(e.path());
    std::sort(files.begin(), files.end());
    Corpus out;
    for (auto& f : files) {
        std::ifstream in(f, std::ios::binary);
        out.all.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        if (!campaign_input(f)) out.named.push_back(out.all.back());
    }
    return out;
}

// A seed with a few random changes: bytes replaced, inserted or removed, a
// piece copied from elsewhere, or another seed spliced in.
Bytes mutate(std::mt19937& rng, const std::vector<Bytes>& pool, const Bytes& alphabet) {
    auto pick = [&](size_t n) { return n ? size_t(rng() % n) : 0; };
    Bytes b = pool[pick(pool.size())];
    const int edits = 1 + int(rng() % 8);
    for (int e = 0; e < edits; ++e) {
        const uint8_t v = rng() % 2 ? alphabet[pick(alphabet.size())] : uint8_t(rng());
        switch (rng() % 5) {
        case 0: if (!b.empty()) b[pick(b.size())] = v; break;
        case 1: b.insert(b.begin() + long(pick(b.size() + 1)), v); break;
        case 2: if (!b.empty()) b.erase(b.begin() + long(pick(b.size()))); break;
        case 3:
            if (!b.empty()) {
                size_t from = pick(b.size()), len = std::min<size_t>(1 + pick(16), b.size() - from);
                Bytes piece(b.begin() + long(from), b.begin() + long(from + len));
                b.insert(b.begin() + long(pick(b.size() + 1)), piece.begin(), piece.end());
            }
            break;
        default: {
            const Bytes& other = pool[pick(pool.size())];
            b.insert(b.end(), other.begin(), other.end());
            break;
        }
        }
    }
    return b;
}

void replay(const char* name, Target target, int generated, const Bytes& alphabet) {
    // Every input of the corpus runs once; the generated stream grows from
    // the named seeds only, so that it stays the same stream as campaigns
    // add inputs (many of them long and slow).
    const Corpus corpus = seeds(name);
    const std::vector<Bytes>& pool = corpus.named;
    ASSERT_FALSE(pool.empty()) << "no seeds for " << name;
    for (const Bytes& s : corpus.all) ASSERT_EQ(target(s.data(), s.size()), 0);
    std::mt19937 rng(20261218);
    for (int i = 0; i < generated; ++i) {
        Bytes b = mutate(rng, pool, alphabet);
        ASSERT_EQ(target(b.data(), b.size()), 0) << "generated input " << i;
    }
}

TEST(FuzzReplay, RemoteReceive) {
    replay("remote_rx", gvfuzz::fuzz_remote_rx, 3000, {2, 4, 14, 19, 20, 29, 33, 57, 'A', 'B', 244, 245, 255});
}

TEST(FuzzReplay, HostReceive) {
    replay("host_rx", gvfuzz::fuzz_host_rx, 3000, {2, 5, 25, 0, 1, 2, 4, 8, 30, 'a', 255});
}

TEST(FuzzReplay, ModemCommands) {
    replay("modem_at", gvfuzz::fuzz_modem_at, 3000, {'A', 'T', '\r', '+', '/', '?', '=', '&', 'S', 'D', 'O', 0xFF, 0xFE, 8});
}

TEST(FuzzReplay, ScriptParser) {
    replay("script_parse", gvfuzz::fuzz_script_parse, 3000, {'\n', '"', '\\', 'x', ' ', '#', 'm', 's', '.', '+', '0', '9'});
}

TEST(FuzzReplay, DosFileNames) {
    replay("dos_names", gvfuzz::fuzz_dos_names, 2000, {0, '\\', '/', '.', ':', '*', '?', 'C', 'L', 'A'});
}

TEST(FuzzReplay, PlugReceive) {
    replay("plug_rx", gvfuzz::fuzz_plug_rx, 1500, {0xFF, 0xFE, 0xFD, 0xFC, 0, 1, 3, 8, 'a', 0x1B, 255});
}

TEST(FuzzReplay, ShellLines) {
    replay("shell_lines", gvfuzz::fuzz_shell_lines, 1000,
           {'\r', '\n', ' ', '\\', '/', '.', '*', '?', '>', '<', '|', '%', 'D', 'I', 'R', 'T', 'Y', 'P', 'E', 'L', 'N', 'K'});
}

TEST(FuzzReplay, WebMessages) {
    replay("web_message", gvfuzz::fuzz_web_message, 5000,
           {' ', 'c', 'k', 'a', 'r', 'p', '0', '9', '(', ')', '_', '\n', ':', '[', ']', '/', '.', 0xC3});
}

}  // namespace
