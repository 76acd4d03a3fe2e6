// A PC with DOS and a scratch folder as drive C:, and little programs whose
// bodies are lambdas in the test.
#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "kit/program.h"
#include "platform/dos/dos.h"
#include "platform/machine.h"
#include "tests/support/dos_pc.h"

namespace dostest {

using pc::FarPtr;
using pc::Regs;

// A program whose main is a lambda. The using declarations make the base class's services public,
// so that the lambda can call them from outside the class.
class TestProgram : public pc::Program {
public:
    using Body = std::function<int(TestProgram&, int, char**)>;
    TestProgram(Body body, pc::ImageLayout img) : body_(std::move(body)), img_(std::move(img)) {}
    ~TestProgram() override {
        // Lets a test observe when DOS destroys the program object.
        if (on_destroy) on_destroy();
    }
    int main(int argc, char** argv) override { return body_(*this, argc, argv); }
    pc::ImageLayout image() const override { return img_; }

    using Program::bind_isr;
    using Program::code_segment;
    using Program::data_segment;
    using Program::disable;
    using Program::enable;
    using Program::delay;
    using Program::getvect;
    using Program::in;
    using Program::int86;
    using Program::out;
    using Program::peek;
    using Program::peekb;
    using Program::poke;
    using Program::pokeb;
    using Program::psp_segment;
    using Program::setvect;
    using Program::chain_intr;
    using Program::run_on_stack;

    // int 21h with AH = ah and the other registers as given.
    Regs dos(uint8_t ah, Regs r = {}) {
        // The registers come in by value, so the caller's set is unchanged and the results are in
        // the returned one. AL, BX and the rest keep what the caller gave.
        r.ah = ah;
        int86(0x21, r);
        return r;
    }
    // A zero-terminated string at DS:off; returns off.
    uint16_t put(uint16_t off, const std::string& s) {
        for (size_t i = 0; i < s.size(); ++i) pokeb(data_segment(), uint16_t(off + i), uint8_t(s[i]));
        pokeb(data_segment(), uint16_t(off + s.size()), 0);
        return off;
    }
    // Reads exactly n bytes and does not stop at a zero, so it also suits binary data. Offsets
    // wrap within the segment.
    std::string get(uint16_t seg, uint16_t off, size_t n) {
        std::string s;
        for (size_t i = 0; i < n; ++i) s += char(peekb(seg, uint16_t(off + i)));
        return s;
    }
    // DOS calls on a path kept at DS:0xF000.
    Regs path_call(uint8_t ah, const std::string& path, Regs r = {}) {
        // Overwrites whatever lies at 0xF000 and replaces DS and DX in the given registers. The
        // default data segment of 0x1000 paragraphs is 64 KB and contains that offset; a program
        // with a smaller layout would write past its own data.
        put(0xF000, path);
        r.ds = data_segment();
        r.dx = 0xF000;
        return dos(ah, r);
    }

    std::function<void()> on_destroy;

private:
    Body body_;
    pc::ImageLayout img_;
};

// Sizes are in paragraphs of 16 bytes, so the default code size 0x40 is 1 KB. The init bytes go to
// the start of the data segment.
inline pc::ImageLayout layout(uint16_t code = 0x40, uint16_t data = 0x1000, std::initializer_list<uint8_t> init = {}) {
    pc::ImageLayout l;
    l.code_paragraphs = code;
    l.data_paragraphs = data;
    for (uint8_t b : init) l.data_init.push_back(b);
    return l;
}

// One PC with DOS (and drive C: in a scratch folder of the name given) whose
// programs are lambdas. A machine fault fails the test unless it expects one.
struct Rig : pctest::DosPc {
    explicit Rig(const std::string& folder = "") : DosPc({}, std::nullopt, folder) {}
    ~Rig() {
        for (auto& f : m.faults())
            if (!faults_expected) ADD_FAILURE() << f.message;
    }
    // Registers a program whose main is `body`.
    void program(const std::string& name, TestProgram::Body body, pc::ImageLayout img = layout()) {
        dos.register_program(name, [body, img] { return std::make_unique<TestProgram>(body, img); });
    }
    // Runs `entry` on the machine's fiber until it returns.
    void run(std::function<void()> entry, pc::Nanos limit = 600 * pc::SEC) {
        if (!DosPc::run(std::move(entry), limit) && m.faults().empty()) ADD_FAILURE() << "the machine did not finish";
    }
    int exec(const std::string& name, const std::string& tail = "") {
        int code = -100;
        run([&] { code = dos.exec(name, tail); });
        return code;
    }

    bool faults_expected = false;
};

// Each test on a PC of its own, drive C: in `dir` / "C".
class DosTest : public ::testing::Test {
protected:
    static std::string test_name() {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        return std::string("dos_") + info->test_suite_name() + "_" + info->name();
    }

    void program(const std::string& name, TestProgram::Body body, pc::ImageLayout img = layout()) {
        rig.program(name, std::move(body), std::move(img));
    }
    void run(std::function<void()> entry, pc::Nanos limit = 600 * pc::SEC) { rig.run(std::move(entry), limit); }
    int exec(const std::string& name, const std::string& tail = "") { return rig.exec(name, tail); }
    std::string host_file(const std::string& name) {
        std::ifstream f(rig.drive_c() / name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(f), {});
    }
    void write_host_file(const std::filesystem::path& p, const std::string& content) {
        std::ofstream f(p, std::ios::binary);
        f << content;
    }

    Rig rig{test_name()};
    const std::filesystem::path& dir = rig.folder();
    pc::Machine& m = rig.m;
    pc::Dos& dos = rig.dos;
};

}  // namespace dostest
