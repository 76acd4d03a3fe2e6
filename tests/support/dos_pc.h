// A simulated PC with DOS installed, as most tests want one: the machine, its
// DOS with drive C: in a scratch folder of its own (or no drive), and the COM
// ports when asked for. Programs run by name. Tests and benchmarks share it,
// so it reports through its results, not through a test framework.
//
// Drive C: is the subfolder C of the PC's scratch folder, so that a test can
// keep files beside it that the guest must not reach.
#pragma once
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/com_ports.h"
#include "platform/dos/dos.h"
#include "platform/machine.h"

namespace pctest {

// A fresh, empty folder `name` of this process in the temporary folder.
inline std::filesystem::path scratch_folder(const std::string& name) {
    auto p = std::filesystem::temp_directory_path() / (name + "_" + std::to_string(::getpid()));
    std::filesystem::remove_all(p);
    std::filesystem::create_directories(p);
    return p;
}

class DosPc {
    std::filesystem::path folder_;  // made before the DOS that shows its C as drive C:

public:
    // `ports`: the COM ports; none, the PC has no serial card. `folder`: a
    // scratch folder of this name holding drive C:, removed with the PC;
    // empty, no drive C:.
    explicit DosPc(pc::Machine::Config machine = {}, std::optional<pc::ComPorts::Config> ports = {},
                   const std::string& folder = "")
        : folder_(folder.empty() ? std::filesystem::path() : make_drive(folder)),
          m(machine),
          dos(pc::Dos::install(m, pc::Dos::Config{drive_c()})),
          com(ports ? &pc::ComPorts::install(m, *ports) : nullptr) {}
    ~DosPc() {
        if (!folder_.empty()) {
            std::error_code ec;
            std::filesystem::remove_all(folder_, ec);
        }
    }
    DosPc(const DosPc&) = delete;
    DosPc& operator=(const DosPc&) = delete;

    // Registers a program of class P as `name`; `ready` sees each new copy
    // before it runs.
    template <class P>
    void program(const std::string& name, std::function<void(P&)> ready = {}) {
        dos.register_program(name, [ready] {
            auto p = std::make_unique<P>();
            if (ready) ready(*p);
            return p;
        });
    }
    // Runs `entry` on the PC until it returns; false when it did not within
    // `limit` of virtual time, or the machine faulted.
    bool run(std::function<void()> entry, pc::Nanos limit = 600 * pc::SEC) {
        m.start(std::move(entry));
        return m.run_until_done(m.now() + limit) && m.faults().empty();
    }
    // Runs program `name` to its end: its exit code, -100 when it did not end.
    int exec(const std::string& name, const std::string& tail = "", pc::Nanos limit = 600 * pc::SEC) {
        int code = -100;
        run([&] { code = dos.exec(name, tail); }, limit);
        return code;
    }
    // The scratch folder and the drive C: inside it; empty without a drive.
    const std::filesystem::path& folder() const { return folder_; }
    std::filesystem::path drive_c() const { return folder_.empty() ? folder_ : folder_ / "C"; }
    // The first machine fault's message; empty when there was none.
    std::string fault() const { return m.faults().empty() ? "" : m.faults().front().message; }

    pc::Machine m;
    pc::Dos& dos;
    pc::ComPorts* com;

private:
    static std::filesystem::path make_drive(const std::string& name) {
        auto p = scratch_folder(name);
        std::filesystem::create_directories(p / "C");
        return p;
    }
};

}  // namespace pctest
