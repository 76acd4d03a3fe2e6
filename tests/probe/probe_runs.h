// Running the probe: the command lines both machines run, and one whole run
// in pcsim (headless, with the key list typed by the script).
#pragma once
#include <filesystem>
#include <string>
#include <vector>

namespace probe {

// A fresh folder for one run's drive C:, removed with its files at the end.
struct ScratchFolder {
    ScratchFolder();
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    std::string path;
};

// The command tails whose argv the probe reports, each run as "PROBE <tail>"
// after the main run.
extern const std::vector<std::string> ARG_TAILS;

// The headless script that waits for the probe's prompt, types the key list
// for every pass and waits for the probe to finish.
std::string pcsim_script();

struct PcsimRun {
    int status = -1;     // the script's exit status: 0 when it ran through
    std::string errors;  // what the run reported
    std::string report;  // PROBE.TXT as the probe left it
};
// Runs PROBE and the argument runs on one simulated PC, drive C: in `folder`;
// `options` go to pcsim before the probe's own (e.g. "--mono").
PcsimRun run_probe_in_pcsim(const std::string& folder, const std::vector<std::string>& options = {});

}  // namespace probe
