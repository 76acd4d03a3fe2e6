// pcsim as a child process of a DOSBox test: started with its options, its
// stderr kept in a file, the port of a listen: plug read from what it says,
// ended by its own pid when the object goes.
#pragma once
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/dosbox/process.h"

namespace gvdosbox {

class PcsimChild {
public:
    // Starts pcsim with `args`; its output goes to `folder`/pcsim.out.
    PcsimChild(const std::filesystem::path& folder, const std::vector<std::string>& args);
    // The port its listen: plug was bound to, waiting for pcsim to say it; 0
    // when it did not within the time.
    int listening_port(std::chrono::milliseconds within);
    // Waits for pcsim to end by itself: its exit status, -1 when the time ran
    // out and it was ended.
    int wait_exit(std::chrono::milliseconds within);
    std::string output() const;
    pid_t pid() const { return child_.pid(); }

private:
    std::filesystem::path out_;
    dosbox::Child child_;
};

// The pcsim binary of this build.
std::string pcsim_binary();

// A file's bytes ("" when it is missing).
std::string read_file(const std::filesystem::path& p);

}  // namespace gvdosbox
