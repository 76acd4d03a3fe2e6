// The scratch drive the DOS targets run on: base/C is drive C:, and beside
// it base/outside, which nothing on the drive may reach. The drive holds a
// subfolder, links that lead outside (to a folder, to a file, a dangling
// one) and a named pipe.
#pragma once
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace gvfuzz {

// What the file outside holds; a handle or a screen that shows it reached
// outside the drive.
constexpr std::string_view CANARY = "canary outside drive C:";

// The drive as every input starts on it, and a watch on everything outside
// it. The kernel reports every change under the scratch place, so the drive
// is made again only after an input that changed it, and a change outside
// is seen without walking and reading everything there for every input.
// (Where such watches are not to be had, the drive is made again and the
// outside compared in full every time.)
class ScratchDrive {
public:
    ScratchDrive();
    ~ScratchDrive();
    ScratchDrive(const ScratchDrive&) = delete;
    ScratchDrive& operator=(const ScratchDrive&) = delete;

    std::filesystem::path drive() const { return base_ / "C"; }
    // Before an input.
    void ready();
    // After it: whether anything outside the drive folder changed.
    bool outside_changed();

private:
    void drain();
    std::filesystem::path base_;
    int fd_ = -1, base_wd_ = -1, outside_wd_ = -1;
    std::vector<int> drive_wds_;
    bool drive_changed_ = true, outside_changed_ = false;
    std::map<std::string, std::string> outside_before_;
};

// The process's one scratch drive.
ScratchDrive& scratch_drive();

}  // namespace gvfuzz
