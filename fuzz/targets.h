// The bodies of the fuzz targets: each takes one input of bytes from outside,
// feeds it to the code that reads such bytes, and checks what must hold
// whatever the bytes were. A broken rule stops the process (libFuzzer counts
// that as a crash and keeps the input); a clean run returns 0.
//
// The libFuzzer entry points (<name>_fuzz.cpp) and the replay test call the
// same functions.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace gvfuzz {

// Bytes from the host line into GVR's receive framing; every completed
// update is decoded.
int fuzz_remote_rx(const uint8_t* data, size_t size);
// Bytes from the remote line into GVH's receive dispatch.
int fuzz_host_rx(const uint8_t* data, size_t size);
// Bytes from the computer into the built-in modem, with pauses and control
// line changes mixed in.
int fuzz_modem_at(const uint8_t* data, size_t size);
// A headless script file.
int fuzz_script_parse(const uint8_t* data, size_t size);
// File names from a program, through the DOS file calls on drive C:.
int fuzz_dos_names(const uint8_t* data, size_t size);
// Bytes from a TCP peer or a serial device through an outside plug into a
// UART, at any pace, with DTR and RTS changes.
int fuzz_plug_rx(const uint8_t* data, size_t size);
// Command lines at the DOS prompt on drive C:.
int fuzz_shell_lines(const uint8_t* data, size_t size);
// A web page's messages to the web view, and the Host and Origin headers of
// its requests.
int fuzz_web_message(const uint8_t* data, size_t size);

// Reports a broken rule with the input that broke it and aborts.
[[noreturn]] void fuzz_fail(const char* target, std::string_view what, const uint8_t* data, size_t size);

}  // namespace gvfuzz
