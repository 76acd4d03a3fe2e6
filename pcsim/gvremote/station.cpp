#include "pcsim/gvremote/station.h"

#include <cerrno>
#include <cstring>

#include "remote/gvr.h"

namespace pcsim {

void station_pc(PcOptions& pc, const RemoteOptions& ro) {
    pc.start_program = "GVR";
    pc.start_tail = ro.gvr_tail();
    const uint16_t capture = ro.capture.empty() ? 0 : 1;
    pc.programs = [capture](pc::Dos& dos) { gvr::register_gvr(dos, 0, capture); };
}

Options station_options(const RemoteOptions& ro, const std::string& drive) {
    Options o;
    PcOptions pc;
    pc.name = "pc";
    pc.drive = drive;
    pc.com[0] = ro.plug;
    station_pc(pc, ro);
    o.pcs.push_back(std::move(pc));
    return o;
}

bool CaptureCopy::open(const std::string& source, const std::string& target) {
    source_ = source;
    out_ = std::fopen(target.c_str(), "ab");
    if (!out_) {
        error_ = "cannot write the capture file " + target + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

CaptureCopy::~CaptureCopy() {
    if (out_) {
        take();
        std::fclose(out_);
    }
}

void CaptureCopy::set_on(bool yes) {
    take();
    on_ = yes;
}

void CaptureCopy::take() {
    if (!out_) return;
    std::FILE* in = std::fopen(source_.c_str(), "rb");
    if (!in) return;  // not made yet
    if (std::fseek(in, done_, SEEK_SET) == 0) {
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, in)) > 0) {
            if (on_ && std::fwrite(buf, 1, n, out_) != n && error_.empty())
                error_ = std::string("cannot write the capture file: ") + std::strerror(errno);
            done_ += long(n);
        }
        if (on_) std::fflush(out_);
    }
    std::fclose(in);
}

}  // namespace pcsim
