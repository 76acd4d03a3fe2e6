// Command lines typed at pcsim's DOS prompt (COMMAND) on drive C: names,
// switches, paths, redirection-like text, anything. Drive C: is the scratch
// drive of the DOS targets, with links that lead outside it. Whatever the
// lines, the prompt runs them all and ends at EXIT, nothing outside the drive
// folder is created, changed or removed or shown (not its files' text, not
// its names), no host file is left open, the memory blocks stay a sound
// chain, and the machine neither faults nor hangs.
//
// The input: command lines separated by CR or LF, each cut at 126 bytes as
// DOS's line input would.
#include <cctype>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fuzz/run_here.h"
#include "fuzz/scratch_drive.h"
#include "fuzz/targets.h"
#include "pcsim/shell/shell.h"
#include "platform/dos/dos.h"
#include "platform/machine.h"

namespace gvfuzz {

namespace {

// Where the hook on int 21h lives: a place in the ROM that the BIOS leaves
// free, where no program's memory can be.
constexpr pc::FarPtr HOOK{0xD000, 0xF000};

}  // namespace

int fuzz_shell_lines(const uint8_t* data, size_t size) {
    std::vector<std::string> lines(1);
    for (size_t i = 0; i < size && lines.size() < 64; ++i) {
        const char c = char(data[i]);
        if (c == '\r' || c == '\n') lines.emplace_back();
        else if (lines.back().size() < 126) lines.back() += c;
    }
    lines.push_back("EXIT");

    ScratchDrive& drive = scratch_drive();
    drive.ready();

    std::string shown;  // everything written to standard output
    {
        static std::optional<pc::Machine> machine;
        machine.reset();
        pc::Machine& m = machine.emplace();
        pc::Dos& dos = pc::Dos::install(m, pc::Dos::Config{drive.drive()});
        // As at pcsim's prompt, only the first COMMAND gets the lines; one
        // started from them is left at once, as a user would type EXIT.
        auto first = std::make_shared<bool>(true);
        dos.register_program("COMMAND", [lines, first] {
            pcsim::Shell::Config cfg;
            cfg.exec_lines = *first ? lines : std::vector<std::string>{"EXIT"};
            *first = false;
            return std::make_unique<pcsim::Shell>(std::move(cfg));
        });
        // Standard output is read on its way to DOS, so that nothing shown
        // escapes the check by scrolling off the screen.
        const pc::FarPtr dos_entry = m.vector(0x21);
        if (m.is_bound(HOOK)) fuzz_fail("shell_lines", "the hook's place is taken", data, size);
        m.bind(HOOK, [&m, &shown, dos_entry](pc::Regs& r) {
            if (r.ah == 0x40 && r.bx == 1)
                for (uint16_t k = 0; k < r.cx; ++k) shown += char(m.mem().rd8(r.ds, uint16_t(r.dx + k)));
            m.call_as_interrupt(dos_entry, r, 0x21);
        }, "fuzz stdout hook");
        m.set_vector(0x21, HOOK);

        const RunResult run = run_here(m, 3600 * pc::SEC, [&] { dos.exec("COMMAND", ""); });
        fail_unless_done("shell_lines", run, data, size);
        if (dos.open_files() != 0) fuzz_fail("shell_lines", "host files left open", data, size);
        const std::string chain = dos.mcb_check();
        if (!chain.empty()) fuzz_fail("shell_lines", "memory blocks: " + chain, data, size);
    }
    // The lines themselves are echoed (and ECHO repeats them), so only text
    // the input did not spell counts: the outside file's contents, or a
    // listing line naming it as DIR shows names.
    std::string typed(reinterpret_cast<const char*>(data), size);
    if (shown.find(CANARY) != std::string::npos && typed.find(CANARY) == std::string::npos)
        fuzz_fail("shell_lines", "a file outside the drive was shown", data, size);
    for (char& c : typed) c = char(std::toupper(static_cast<unsigned char>(c)));
    const std::string listed = "SECRET   TXT";
    if (shown.find(listed) != std::string::npos && typed.find(listed) == std::string::npos)
        fuzz_fail("shell_lines", "a name outside the drive was listed", data, size);
    if (drive.outside_changed()) fuzz_fail("shell_lines", "something outside the drive folder changed", data, size);
    return 0;
}

}  // namespace gvfuzz
