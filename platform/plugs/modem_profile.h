// What kind of modem the built-in Hayes-compatible modem pretends to be, the
// faults it can be told to show, and the plug text that configures it
// ("modem", "modem:9600", "modem:2400,silent,corrupt-data").
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace pc {

// One model of modem. The identification reply is what a program reading
// "ATI0" uses to tell a 1200 from a 2400 from a 9600 bps modem, so it holds
// "12", "24", "96" or "144" and none of the others.
struct ModemProfile {
    const char* name;          // "1200", "2400", "9600", "14400"
    uint32_t line_bps;         // fastest carrier it can make
    uint32_t max_dte_bps;      // fastest DTE speed its command processor reads
    const char* id_reply;      // ATI0
    const char* rom_checksum;  // ATI1
    bool fast;                 // knows &B and &M
    int max_x;                 // highest result code set (X)
    uint8_t s7_default;        // seconds to wait for a carrier
};

// Faults for tests and demonstrations.
struct ModemFaults {
    bool silent = false;        // sends nothing at all to the computer
    bool always_echo = false;   // echoes commands in spite of E0
    bool carrier_on = false;    // carrier detect strapped on: the factory profile has &C0
    bool corrupt_data = false;  // every data byte comes back altered
    bool no_data_echo = false;  // once connected, nothing comes back
    bool query_error = false;   // S-register queries answer ERROR
    bool no_carrier = false;    // a call never hears a carrier, not even in the self test
    bool operator==(const ModemFaults&) const = default;
};

struct ModemConfig {
    const ModemProfile* profile = nullptr;  // nullptr: the default (2400)
    ModemFaults faults;
};

const ModemProfile& modem_profile_default();
// nullptr when there is no profile of that name.
const ModemProfile* modem_profile_find(std::string_view name);

// Parses "modem[:PROFILE][,FAULT...]". On a bad text returns false and says
// why in `error`.
bool modem_plug_parse(std::string_view text, ModemConfig& out, std::string& error);
// The accepted profile and fault names, for a front end's help text.
std::string modem_plug_help();
// The same lists on their own: "1200, 2400, ..." and "silent, ...".
std::string modem_profile_names();
std::string modem_fault_names();

}  // namespace pc
