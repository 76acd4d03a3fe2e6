// gvremote's hidden PC: the remote module's foreground build runs one session
// on a simulated PC nobody sees, its COM1 on the plug that leads to the host.
// The terminal (and any other view) shows that PC's screen, which is the
// host's screen as the session paints it, and types on its keyboard, which
// the session sends on as the host's keys. Framing, repair and the capture
// file are the module's own.
#pragma once
#include <cstdio>
#include <string>

#include "pcsim/gvremote/remote_options.h"
#include "pcsim/options.h"

namespace pcsim {

// Makes `pc` the hidden PC: the foreground module, started at once with the
// line of `ro`, on COM1 (whatever COM1 is plugged into).
void station_pc(PcOptions& pc, const RemoteOptions& ro);
// The Rig's options for the hidden PC: one PC, drive C: in `drive`, COM1 on
// the plug, the foreground module started with the line of `ro`.
Options station_options(const RemoteOptions& ro, const std::string& drive);

// Copies what the module appends to GVR.CAP on the hidden drive to the
// user's capture file, while capture is on. Off, the new part is passed by,
// so the file holds exactly the updates painted while it was on (give or
// take one piece the module writes at once).
class CaptureCopy {
public:
    // Opens `target` for appending; false (why in error()) when it cannot.
    bool open(const std::string& source, const std::string& target);
    ~CaptureCopy();
    bool active() const { return out_ != nullptr; }
    bool on() const { return on_; }
    void set_on(bool yes);
    // Takes what is new in the source.
    void take();
    const std::string& error() const { return error_; }

private:
    std::string source_;
    std::FILE* out_ = nullptr;
    long done_ = 0;  // bytes of the source dealt with
    bool on_ = true;
    std::string error_;
};

}  // namespace pcsim
