/*
 * Starts pcsim with its output going to a file; the port lookup and the tests' failure messages
 * each read that file afresh from the beginning, so no reader takes text away from another.
 */
#include "tests/gv_dosbox/pcsim_child.h"

#include <sys/wait.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

namespace gvdosbox {

std::string pcsim_binary() { return PCSIM_BINARY; }

std::string read_file(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

PcsimChild::PcsimChild(const std::filesystem::path& folder, const std::vector<std::string>& args)
    : out_(folder / "pcsim.out") {
    dosbox::Spawn s;
    s.argv = {pcsim_binary()};
    s.argv.insert(s.argv.end(), args.begin(), args.end());
    s.env = dosbox::environment_with({"TERM=dumb"});
    s.output = out_;
    child_ = dosbox::Child(s);
}

int PcsimChild::listening_port(std::chrono::milliseconds within) {
    static const std::regex said("listens on 127\\.0\\.0\\.1:([0-9]+)");
    auto until = dosbox::Clock::now() + within;
    for (;;) {
        // Whether it still runs is asked before its output is read: one that
        // said its port and ended between the two looks is still heard.
        bool running = child_.running();
        std::smatch m;
        std::string text = output();
        if (std::regex_search(text, m, said)) return std::stoi(m[1]);
        // Checked only after a look at the output, so even a `within` of zero gets one look, and a
        // pcsim that has ended cuts the wait short.
        if (dosbox::Clock::now() > until || !running) return 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

int PcsimChild::wait_exit(std::chrono::milliseconds within) {
    if (!child_.wait_until(dosbox::Clock::now() + within)) {
        child_.end();
        return -1;
    }
    auto st = child_.status();
    // The wait status is decoded here: exit code 3 comes back as 3, while death by a signal gives
    // -1, the same value as a timeout.
    return st && WIFEXITED(*st) ? WEXITSTATUS(*st) : -1;
}

std::string PcsimChild::output() const { return read_file(out_); }

}  // namespace gvdosbox
