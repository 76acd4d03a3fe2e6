// The DOS of the simulated PC: an int 21h subset with its structures in guest
// memory (the list of lists, InDOS, the current-PSP words, the MCB chain, PSPs
// and environments), a registry of built-in programs run by exec, terminate
// and stay resident, the console on handles 0-2, Ctrl-Break and critical
// errors, and files on drive C:, which is one host folder.
//
// Programs run nested on the machine's fiber: exec calls the program's
// main() and returns when it ends. Ending (4Ch, int 20h, 31h, the default
// int 23h, an aborted critical error) unwinds the program's C++ stack back to
// its exec.
#pragma once
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "kit/program.h"
#include "platform/dos/layout.h"
#include "platform/machine.h"

namespace pc {

namespace dos {
class HostFolder;
struct OpenFile;
}

class Dos : public Component {
public:
    struct Config {
        std::filesystem::path drive_c;  // host folder shown as drive C: (empty: no drive)
        // The calendar date at power-on; the time of day comes from the BIOS tick count.
        int year = 1990, month = 1, day = 1;
    };
    using Factory = std::function<std::unique_ptr<Program>()>;

    // How a program ended, as function 4Dh reports it in AH.
    enum ExitType { EXIT_NORMAL = 0, EXIT_BREAK = 1, EXIT_CRITICAL = 2, EXIT_RESIDENT = 3 };

    Dos(Machine& m, Config cfg);  // use install()
    ~Dos() override;
    Dos(const Dos&) = delete;
    Dos& operator=(const Dos&) = delete;

    // Attaches a DOS to the machine: its data segment, the MCB chain, the
    // root process, and vectors 20h-2Fh.
    static Dos& install(Machine& m, Config cfg);
    static Dos* of(Machine& m) { return m.component<Dos>(); }
    Machine& machine() { return m_; }

    // ---- built-in programs ---------------------------------------------
    // Names are case-insensitive, without extension.
    void register_program(const std::string& name, Factory make);
    bool has_program(const std::string& name) const;
    std::vector<std::string> program_names() const;  // upper case, sorted

    // Runs a program as function 4Bh does, from code running on the
    // machine's fiber. `name` may carry a drive, a path and .EXE/.COM. Returns
    // its exit code (AL of 4Dh; the type is last_exit_type()), or -1 when the
    // name is unknown or memory is short.
    int exec(const std::string& name, const std::string& command_tail);
    ExitType last_exit_type() const { return last_exit_type_; }
    int last_exit_code() const { return last_exit_code_; }

    // ---- processes -------------------------------------------------------
    uint16_t current_psp() const;             // the word DOS itself works from
    void set_current_psp(uint16_t psp);       // as function 50h: every current-PSP word
    FarPtr dta() const;
    void set_dta(FarPtr p);
    static constexpr uint16_t root_psp() { return dos::ROOT_PSP; }
    // The name a PSP runs under ("COMMAND" for the root), "" when none.
    std::string process_name(uint16_t psp) const;
    bool is_resident(uint16_t psp) const { return residents_.count(psp) != 0; }
    std::vector<uint16_t> resident_psps() const;
    // PSPs of the programs now running, outermost first (the root not included).
    std::vector<uint16_t> running_psps() const;
    // Program objects waiting to be destroyed once control has left them.
    size_t pending_destruction() const { return graveyard_.size(); }

    // ---- the DOS data segment ------------------------------------------
    static uint16_t data_segment();
    static FarPtr indos_address();
    static FarPtr critical_error_address();
    static FarPtr list_of_lists();
    uint8_t indos() const;
    bool break_checking() const;

    // ---- memory control blocks -------------------------------------------
    struct Mcb {
        uint16_t seg = 0;  // the MCB itself; the block starts at seg + 1
        char type = 0;     // 'M' or 'Z'
        uint16_t owner = 0;
        uint16_t size = 0;
    };
    uint16_t first_mcb() const;
    // The chain as it is in memory, up to the 'Z' block or a broken one.
    std::vector<Mcb> mcb_chain() const;
    // "" when the chain covers conventional memory exactly, block by block,
    // ending in 'Z' at the top of memory; otherwise what is wrong.
    std::string mcb_check() const;
    uint16_t largest_free() const;
    uint16_t top_of_memory() const { return top_; }

    // Memory services as 48h/49h/4Ah do them; results are DOS error codes
    // (0 for success).
    int mem_alloc(uint16_t paras, uint16_t owner, uint16_t& seg, uint16_t& largest);
    int mem_free(uint16_t seg);
    int mem_resize(uint16_t seg, uint16_t paras, uint16_t& largest);

    // ---- files -----------------------------------------------------------
    size_t open_files() const;  // host files open in the system file table

private:
    struct Process {
        uint16_t psp = 0;
        uint16_t parent = 0;
        std::string name;
        Program* obj = nullptr;
        FarPtr parent_dta;
        uint8_t indos_at_exec = 0;
        bool if_at_exec = true;
        uint16_t ss = 0, sp = 0;
        int depth_at_exec = 0;
    };
    struct Resident {
        std::string name;
        std::unique_ptr<Program> obj;
    };

    // dos.cpp
    void build_data_segment();
    void build_root();
    void bind_entries();
    void int21(Regs& r);
    void int2f(Regs& r);
    void fn_date(Regs& r);
    void fn_time(Regs& r);

    // memory.cpp
    uint16_t owner_stamp() const;
    int find_block(uint16_t mcb) const;  // 0 when it is a block of the chain
    void merge_free_after(uint16_t mcb);
    void unbind_block(uint16_t first_seg, uint32_t paras);
    void released(uint16_t seg);  // a block's memory went back to DOS

    // exec.cpp
    // `fcbs`: the two FCBs for the new PSP; none, and they come from the tail.
    int exec_program(const std::string& name, const std::vector<uint8_t>& tail,
                     uint16_t env_src, int& dos_error, const std::array<uint8_t, 12>* fcbs = nullptr);
    void fn_parse_name(Regs& r);
    [[noreturn]] void terminate(int code, ExitType type, uint16_t keep_paras = 0);
    void end_process(const Process& p, ExitType type, int code, uint16_t keep_paras);
    void flush_graveyard();
    void fn_exec(Regs& r);

    // console.cpp
    uint8_t con_read_key(bool echo, bool check_break, Regs& caller);
    bool con_key_ready();
    void con_out(uint8_t ch);
    void con_out_raw(uint8_t ch);
    bool break_pending();
    void check_break(Regs& caller);
    void do_break(Regs& caller);
    void idle_round();
    std::string con_read_line(uint8_t max, bool for_handle, Regs& caller);
    size_t con_read(uint8_t* dst, size_t n, Regs& caller);
    void fn_console(Regs& r);

    // files.cpp
    int critical_error(bool write, uint8_t bios_status);
    int disk_access(bool write);
    void fn_file(Regs& r);
    int alloc_handle(int sft_index, uint16_t& handle);
    int sft_for_handle(uint16_t handle) const;
    void close_handle(uint16_t psp, uint16_t handle);
    void close_all(uint16_t psp);
    void inherit_handles(uint16_t parent, uint16_t child);
    std::string read_asciiz(uint16_t seg, uint16_t off, size_t max = 128, bool* terminated = nullptr) const;

    Machine& m_;
    Config cfg_;
    uint16_t top_ = 0xA000;
    std::map<std::string, Factory> registry_;
    std::vector<Process> running_;
    std::map<uint16_t, Resident> residents_;
    std::vector<std::unique_ptr<Program>> graveyard_;
    ExitType last_exit_type_ = EXIT_NORMAL;
    int last_exit_code_ = 0;
    int32_t day_number_ = 0;  // days since 1980-01-01

    // Console state: the second half of an extended key, and what a line
    // read from CON through a handle has left over.
    int pending_scan_ = -1;
    std::string con_line_;
    long breaks_ = 0;  // Ctrl-Breaks handled so far

    std::unique_ptr<dos::HostFolder> drive_;
    std::vector<dos::OpenFile> sft_;
    std::vector<std::string> search_dirs_;  // directories of find-first searches, by id
};

}  // namespace pc
