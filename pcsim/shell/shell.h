// COMMAND, the DOS prompt of pcsim's PCs: "C:\>", the built-in commands
// CLS, DIR, TYPE, ECHO, VER, MEM, EXIT and HELP, every registered program by
// name, C:\AUTOEXEC.BAT at start and %ERRORLEVEL% for the last exit code.
// It reaches DOS only through int 21h, so console reads make DOS's idle calls
// (int 28h) that resident programs wait for.
#pragma once
#include <string>
#include <vector>

#include "pcsim/shell/dos_calls.h"

namespace pcsim {

class Shell : public DosProgram {
public:
    struct Config {
        std::vector<std::string> exec_lines;  // typed at the prompt after AUTOEXEC.BAT
        std::vector<std::string> programs;    // names HELP lists
    };
    Shell() = default;
    explicit Shell(Config c) : cfg_(std::move(c)) {}
    int main(int argc, char** argv) override;
    pc::ImageLayout image() const override;

    static constexpr const char* PROMPT = "C:\\>";

private:
    static constexpr uint16_t LINE_BUF = 0x0400;   // int 21h 0Ah buffer
    static constexpr uint16_t DTA = 0x0500;        // find-first/next results
    static constexpr uint16_t EXEC_BLOCK = 0x0580; // 4Bh parameter block
    static constexpr uint16_t TAIL = 0x05A0;       // the child's command tail
    static constexpr uint16_t FCB1 = 0x0630;       // the child's first two names, as FCBs
    static constexpr uint16_t FCB2 = 0x0640;
    static constexpr uint16_t DATA_PARAGRAPHS = 0x70;

    // Runs one command line; false when it was EXIT.
    bool run_line(std::string line);
    void run_batch(const std::string& name);
    std::string read_line();
    std::string expand(const std::string& line) const;

    void cmd_cls();
    void cmd_dir(const std::string& args);
    // DOS find-first (4Eh) of `pattern`, directories included; the match in DTA.
    pc::Regs find_first(const std::string& pattern);
    bool is_folder(const std::string& name);
    void cmd_type(const std::string& args);
    void cmd_echo(const std::string& args, bool dot);
    void cmd_ver();
    void cmd_mem();
    void cmd_help();
    void run_program(const std::string& name, const std::string& args);
    std::string owner_name(uint16_t owner);

    Config cfg_;
    int errorlevel_ = 0;
    bool echo_ = true;
    bool in_batch_ = false;
    bool cleared_ = false;
    bool reading_ = false;  // waiting at the prompt
};

}  // namespace pcsim
