// Exec, terminate and terminate-and-stay-resident.
//
// A program runs nested: exec builds its environment and PSP in guest
// memory, then calls main() on the machine's fiber. Ending a program from
// anywhere below main() (4Ch, int 20h, 31h, the default int 23h, an aborted
// critical error) throws ProcessEnd, which only exec catches, so the
// program's C++ stack unwinds back to its exec. Program code never sees it.
#include <algorithm>

#include "platform/dos/cmdline.h"
#include "platform/dos/dos.h"
#include "platform/dos/host_folder.h"

namespace pc {

using namespace dos;

namespace {

struct ProcessEnd {
    int code;
    Dos::ExitType type;
    uint16_t keep;
};

std::string upper(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return s;
}

// "c:\dir\gvh.exe" -> "GVH"; "" when the extension is not one of a program.
std::string program_key(const std::string& name) {
    std::string s = name;
    if (s.size() >= 2 && s[1] == ':') s = s.substr(2);
    if (auto slash = s.find_last_of("\\/"); slash != std::string::npos) s = s.substr(slash + 1);
    std::string ext;
    if (auto dot = s.find('.'); dot != std::string::npos) {
        ext = upper(s.substr(dot + 1));
        s = s.substr(0, dot);
    }
    if (!ext.empty() && ext != "EXE" && ext != "COM") return "";
    return upper(s);
}

}  // namespace

void Dos::register_program(const std::string& name, Factory make) {
    registry_[upper(name)] = std::move(make);
}

bool Dos::has_program(const std::string& name) const {
    std::string key = program_key(name);
    return !key.empty() && registry_.count(key) != 0;
}

std::vector<std::string> Dos::program_names() const {
    std::vector<std::string> out;
    for (auto& [k, v] : registry_) out.push_back(k);
    return out;
}

std::string Dos::process_name(uint16_t psp) const {
    if (psp == ROOT_PSP) return "COMMAND";
    for (auto& p : running_)
        if (p.psp == psp) return p.name;
    if (auto it = residents_.find(psp); it != residents_.end()) return it->second.name;
    return "";
}

std::vector<uint16_t> Dos::resident_psps() const {
    std::vector<uint16_t> out;
    for (auto& [psp, r] : residents_) out.push_back(psp);
    return out;
}

std::vector<uint16_t> Dos::running_psps() const {
    std::vector<uint16_t> out;
    for (auto& p : running_) out.push_back(p.psp);
    return out;
}

int Dos::exec(const std::string& name, const std::string& command_tail) {
    std::string t = command_tail;
    if (!t.empty() && t[0] != ' ' && t[0] != '\t') t = " " + t;
    if (t.size() > 126) t.resize(126);  // what fits in the PSP, as the shell cuts it
    std::vector<uint8_t> tail(t.begin(), t.end());
    int err = 0;
    return exec_program(name, tail, 0, err);
}

void Dos::fn_exec(Regs& r) {
    Memory& mem = m_.mem();
    if (r.al != 0) {
        r.ax = ERR_FUNCTION;
        r.set_cf(true);
        return;
    }
    std::string name = read_asciiz(r.ds, r.dx);
    uint16_t env = mem.rd16(r.es, r.bx);
    uint16_t tail_off = mem.rd16(r.es, uint16_t(r.bx + 2));
    uint16_t tail_seg = mem.rd16(r.es, uint16_t(r.bx + 4));
    std::vector<uint8_t> tail;
    uint8_t len = std::min<uint8_t>(mem.rd8(tail_seg, tail_off), 126);
    for (uint16_t i = 0; i < len; ++i) {
        uint8_t c = mem.rd8(tail_seg, uint16_t(tail_off + 1 + i));
        if (c == '\r') break;
        tail.push_back(c);
    }
    FcbName fcbs[2];
    for (int f = 0; f < 2; ++f) {
        uint16_t off = mem.rd16(r.es, uint16_t(r.bx + 6 + f * 4)), seg = mem.rd16(r.es, uint16_t(r.bx + 8 + f * 4));
        for (uint16_t i = 0; i < fcbs[f].size(); ++i) fcbs[f][i] = mem.rd8(seg, uint16_t(off + i));
    }
    int err = 0;
    int code = exec_program(name, tail, env, err, fcbs);
    if (code < 0) return set_error(r, err);
    r.set_cf(false);
}

// The parent's strings (or the ones the caller named), then a count word
// of 1 and the program's full name.
std::vector<uint8_t> Dos::child_environment(uint16_t src, const std::string& argv0) const {
    const Memory& mem = m_.mem();
    std::vector<uint8_t> env;
    if (src) {
        for (uint32_t i = 0; i < 0x8000; ++i) {
            uint8_t c = mem.rd8(src, uint16_t(i));
            if (c == 0 && (i == 0 || mem.rd8(src, uint16_t(i - 1)) == 0)) break;
            env.push_back(c);
        }
    }
    env.push_back(0);
    env.push_back(1);
    env.push_back(0);
    env.insert(env.end(), argv0.begin(), argv0.end());
    env.push_back(0);
    return env;
}

// The FCBs the caller prepared; without a caller's (a program started from
// the outside), the first two names of the tail, as a shell would.
void Dos::write_tail(uint16_t psp, const std::vector<uint8_t>& tail, const dos::FcbName* fcbs) {
    Memory& mem = m_.mem();
    FcbName fcb1, fcb2;
    if (fcbs) {
        fcb1 = fcbs[0];
        fcb2 = fcbs[1];
    } else {
        std::string_view t(reinterpret_cast<const char*>(tail.data()), tail.size());
        size_t used = fcb_parse_name(t, true, fcb1).used;
        fcb_parse_name(t.substr(used), true, fcb2);
    }
    mem.write_block(Memory::linear(psp, PspView::FCB1), fcb1.data(), fcb1.size());
    mem.write_block(Memory::linear(psp, PspView::FCB2), fcb2.data(), fcb2.size());
    mem.wr8(psp, PspView::TAIL, uint8_t(tail.size()));
    mem.write_block(Memory::linear(psp, PspView::TAIL + 1), tail.data(), tail.size());
    mem.wr8(psp, uint16_t(PspView::TAIL + 1 + tail.size()), '\r');
}

int Dos::exec_program(const std::string& name, const std::vector<uint8_t>& tail,
                      uint16_t env_src, int& dos_error, const dos::FcbName* fcbs) {
    Memory& mem = m_.mem();
    std::string key = program_key(name);
    auto it = key.empty() ? registry_.end() : registry_.find(key);
    if (it == registry_.end()) { dos_error = ERR_NOT_FOUND; return -1; }
    std::unique_ptr<Program> prog = it->second();
    if (!prog) { dos_error = ERR_NOT_FOUND; return -1; }
    ImageLayout img = prog->image();
    if (img.data_init.size() > size_t(img.data_paragraphs) * 16) { dos_error = ERR_FORMAT; return -1; }
    uint32_t need = uint32_t(PSP_PARAS) + img.code_paragraphs + img.data_paragraphs;
    if (need > 0xFFFF) { dos_error = ERR_MEMORY; return -1; }

    const uint16_t parent = current_psp();
    // Every program of the package is a .COM file on a real PC.
    const std::string argv0 = "C:\\" + key + ".COM";

    std::vector<uint8_t> env = child_environment(env_src ? env_src : PspView{mem, parent}.env(), argv0);
    uint16_t env_paras = uint16_t((env.size() + 15) / 16);

    uint16_t env_seg = 0, psp = 0, largest = 0;
    if (mem_alloc(env_paras, parent, env_seg, largest)) { dos_error = ERR_MEMORY; return -1; }
    if (mem_alloc(uint16_t(need), parent, psp, largest)) {
        McbView{mem, uint16_t(env_seg - 1)}.set_owner(0);
        dos_error = ERR_MEMORY;
        return -1;
    }
    McbView{mem, uint16_t(env_seg - 1)}.set_owner(psp);
    McbView{mem, uint16_t(psp - 1)}.set_owner(psp);
    mem.write_block(Memory::linear(env_seg, 0), env.data(), env.size());

    m_.set_vector(0x22, FarPtr{ENTRY_INT22, DOS_SEG});
    build_psp(psp, uint16_t(psp + need), parent, env_seg, {m_.vector(0x22), m_.vector(0x23), m_.vector(0x24)});
    write_tail(psp, tail, fcbs);
    inherit_handles(parent, psp);

    // The image: code, then data with its initialised part at DS:0; the rest
    // of the data is zero as a C run-time leaves its BSS.
    const uint16_t cs = uint16_t(psp + PSP_PARAS);
    const uint16_t ds = uint16_t(cs + img.code_paragraphs);
    mem.fill(Memory::linear(cs, 0), 0, size_t(img.code_paragraphs + img.data_paragraphs) * 16);
    if (!img.data_init.empty())
        mem.write_block(Memory::linear(ds, 0), img.data_init.data(), img.data_init.size());

    Process p;
    p.psp = psp;
    p.parent = parent;
    p.name = key;
    p.obj = prog.get();
    p.parent_dta = dta();
    p.indos_at_exec = indos();
    p.if_at_exec = m_.interrupts_enabled();
    p.ss = m_.ss;
    p.sp = m_.sp;
    p.depth_at_exec = m_.interrupt_depth();
    running_.push_back(p);

    // While the child runs DOS is not inside the parent's exec call.
    mem.wr8(DOS_SEG, SDA_INDOS, 0);
    set_current_psp(psp);
    set_dta(FarPtr{PspView::TAIL, psp});
    m_.ss = ds;
    m_.sp = uint16_t(uint32_t(img.data_paragraphs) * 16);
    m_.set_if(true);

    prog->attach(m_, ProcessInfo{psp, cs, ds});
    const Ending end = run_main(*prog, argv0, tail);
    const int code = end.code;
    const ExitType type = end.type;
    Process done = running_.back();
    running_.pop_back();
    end_process(done, type, code, end.keep);
    if (type == EXIT_RESIDENT) residents_[psp] = Resident{key, std::move(prog)};
    prog.reset();  // control has left it
    // Objects of resident programs freed meanwhile can go now, unless this
    // exec was itself started from inside an interrupt handler, which may
    // belong to one of them.
    if (done.depth_at_exec == 0) flush_graveyard();
    last_exit_type_ = type;
    return code;
}

// main() with the arguments a C run-time makes of the tail, until it
// returns or the program ends from anywhere below it.
Dos::Ending Dos::run_main(Program& prog, const std::string& argv0, const std::vector<uint8_t>& tail) {
    std::vector<std::string> args = split_command_tail(std::string(tail.begin(), tail.end()));
    args.insert(args.begin(), argv0);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    try {
        return Ending{prog.main(int(args.size()), argv.data()) & 0xFF, EXIT_NORMAL, 0};
    } catch (ProcessEnd& e) {
        return Ending{e.code & 0xFF, e.type, e.keep};
    }
}

void Dos::terminate(int code, ExitType type, uint16_t keep_paras) {
    if (running_.empty()) m_.fault("program end with no program running");
    throw ProcessEnd{code, type, keep_paras};
}

void Dos::end_process(const Process& p, ExitType type, int code, uint16_t keep_paras) {
    Memory& mem = m_.mem();
    if (type == EXIT_RESIDENT) {
        uint16_t largest = 0;
        mem_resize(p.psp, std::max<uint16_t>(keep_paras, 6), largest);
    } else {
        close_all(p.psp);
        for (const Mcb& b : mcb_chain()) {
            if (b.owner != p.psp) continue;
            McbView{mem, b.seg}.set_owner(0);
            released(uint16_t(b.seg + 1));
        }
    }
    PspView pv{mem, p.psp};
    m_.set_vector(0x22, pv.saved_vector(PspView::INT22));
    m_.set_vector(0x23, pv.saved_vector(PspView::INT23));
    m_.set_vector(0x24, pv.saved_vector(PspView::INT24));
    set_current_psp(p.parent);
    set_dta(p.parent_dta);
    mem.wr16(DOS_SEG, SDA_RETURN_CODE, uint16_t((int(type) << 8) | (code & 0xFF)));
    mem.wr8(DOS_SEG, SDA_INDOS, p.indos_at_exec);
    mem.wr8(DOS_SEG, SDA_CRITICAL, 0);
    m_.ss = p.ss;
    m_.sp = p.sp;
    m_.set_if(p.if_at_exec);
    pending_scan_ = -1;
    con_line_.clear();
}

void Dos::flush_graveyard() { graveyard_.clear(); }

}  // namespace pc
