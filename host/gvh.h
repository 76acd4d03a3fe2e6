// GVH, the host module: stays resident on the PC that is to be controlled
// and does all its work inside its UART's interrupt. A poll makes it send an
// update of its text screen (built with interrupts on, and fed to the line
// from the transmitter's interrupt), a reset request makes it forget what it
// sent, and key packets put keys into its keyboard buffer. A second run with
// a command letter talks to the resident copy.
#pragma once
#include <cstdint>

#include "common/module_context.h"
#include "common/module_serial.h"
#include "common/resident.h"
#include "common/screen.h"
#include "host/encoder.h"
#include "host/key_packet.h"
#include "host/send_queue.h"

namespace gvh {

constexpr uint16_t HOST_RESIDENT_PARAGRAPHS = 2000;
constexpr int HOST_MESSAGE_ROW = 18;
constexpr int HOST_MESSAGE_COL = 1;
constexpr uint8_t HOST_MESSAGE_ATTR = 0x70;
// What an answer may get ahead of the line before its sending waits for the
// transmitter: a typical update whole, and a whole-screen one mostly.
constexpr uint16_t HOST_SEND_QUEUE_BYTES = 2048;

constexpr const char* HOST_MSG_ALREADY_LOADED = "** GV HOST ALREADY LOADED ** Enter 'GVH T' to Terminate...";
constexpr const char* HOST_MSG_TOO_FEW = "** GV HOST ERROR ** Not enough command line parameters... LOAD ABORTED";
constexpr const char* HOST_MSG_LOADED = "** GV HOST INTIALIZED AND LOADED ** Enter 'GVH T' to terminate...";
constexpr const char* HOST_MSG_BAD_PRESENCE = "** GV HOST ERROR ** Invalid presence vector... LOAD ABORTED";
constexpr const char* HOST_MSG_BAD_BAUD = "** GV HOST ERROR ** Invalid baud rate... LOAD ABORTED";
// A terminate command refused: a program loaded later has hooked one of the
// module's vectors, so it stays, still answering the remote side.
constexpr const char* HOST_MSG_STAYED = "** GV HOST STILL LOADED ** A program loaded after it holds its interrupts...";

struct HostSettings {
    int16_t presence_vector = 0;
    gv::LineSettings line;
    int16_t send_attributes = 0;
};

// An interrupt number the presence vector may take: one set aside for
// programs, and not one of the control vectors.
bool presence_vector_allowed(int16_t vector);

class Gvh : public gv::ModuleContext {
public:
    Gvh();
    int main(int argc, char** argv) override { return host_main(argc, argv); }
    pc::ImageLayout image() const override;

    int host_main(int argc, char** argv);
    void host_rx_dispatch(uint8_t byte);
    void presence_isr(pc::Regs& r);
    void idle_pass_isr(pc::Regs& r);
    void keyboard_pass_isr(pc::Regs& r);

    HostSettings host_settings;
    gv::Screen screen;
    gv::ModuleSerial serial;
    gv::ResidentControl resident;
    SendQueue sender;
    UpdateEncoder encoder;
    KeyReceiver keys;
    uint8_t send_queue[HOST_SEND_QUEUE_BYTES] = {};

private:
    void message(const char* text);
    void hooks_plug();
};

}  // namespace gvh
