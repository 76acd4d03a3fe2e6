/*
 * Turns a plug description such as modem:9600,silent into a ModemConfig and supplies the name
 * lists for its error and help texts. Lookups, lists and parsing walk the same two constant
 * tables, so a new row appears in each of them. Profiles are handed out by address into the static
 * table, so a config's pointer stays valid for the whole run.
 */
#include "platform/plugs/modem_profile.h"

#include <array>

namespace pc {

namespace {

// Identification codes in the manner of the product codes real modems give:
// the first digits are the speed class.
constexpr std::array<ModemProfile, 4> PROFILES = {{
    {"1200", 1200, 1200, "120", "013", false, 1, 30},
    {"2400", 2400, 2400, "240", "146", false, 4, 30},
    {"9600", 9600, 19200, "960", "075", true, 4, 50},
    {"14400", 14400, 38400, "144", "208", true, 4, 50},
}};

struct FaultName {
    const char* name;
    bool ModemFaults::*flag;
};

// The size must equal the number of rows: a spare slot would hold a null name, which the loops
// below would use as a string.
constexpr std::array<FaultName, 7> FAULT_NAMES = {{
    {"silent", &ModemFaults::silent},
    {"always-echo", &ModemFaults::always_echo},
    {"carrier-on", &ModemFaults::carrier_on},
    {"corrupt-data", &ModemFaults::corrupt_data},
    {"no-data-echo", &ModemFaults::no_data_echo},
    {"query-error", &ModemFaults::query_error},
    {"no-carrier", &ModemFaults::no_carrier},
}};

}  // namespace

std::string modem_profile_names() {
    std::string s;
    for (const auto& p : PROFILES) s += (s.empty() ? "" : ", ") + std::string(p.name);
    return s;
}

std::string modem_fault_names() {
    std::string s;
    for (const auto& f : FAULT_NAMES) s += (s.empty() ? "" : ", ") + std::string(f.name);
    return s;
}

// Picked by position, so reordering the rows changes the default.
const ModemProfile& modem_profile_default() { return PROFILES[1]; }

// Exact and case-sensitive; null when no name matches.
const ModemProfile* modem_profile_find(std::string_view name) {
    for (const auto& p : PROFILES)
        if (name == p.name) return &p;
    return nullptr;
}

// Builds the result in cfg and copies it at the end, so a failure leaves out untouched and only
// sets error.
bool modem_plug_parse(std::string_view text, ModemConfig& out, std::string& error) {
    ModemConfig cfg;
    cfg.profile = &modem_profile_default();
    std::string_view rest = text;
    size_t comma = rest.find(',');
    std::string_view head = rest.substr(0, comma);
    rest = comma == std::string_view::npos ? std::string_view{} : rest.substr(comma + 1);

    size_t colon = head.find(':');
    std::string_view kind = head.substr(0, colon);
    if (kind != "modem") {
        error = "not a modem plug: \"" + std::string(text) + "\" (expected modem[:PROFILE][,FAULT...])";
        return false;
    }
    if (colon != std::string_view::npos) {
        std::string_view name = head.substr(colon + 1);
        cfg.profile = modem_profile_find(name);
        if (!cfg.profile) {
            error = "unknown modem profile \"" + std::string(name) + "\" (profiles: " + modem_profile_names() + ")";
            return false;
        }
    }
    // Follows the comma, not the text left over, so "modem," still runs the loop once and is
    // refused for an empty fault name.
    bool more = comma != std::string_view::npos;
    while (more) {
        comma = rest.find(',');
        std::string_view name = rest.substr(0, comma);
        more = comma != std::string_view::npos;
        rest = more ? rest.substr(comma + 1) : std::string_view{};
        const FaultName* found = nullptr;
        for (const auto& f : FAULT_NAMES)
            if (name == f.name) found = &f;
        if (!found) {
            error = name.empty() ? "empty modem fault name in \"" + std::string(text) + "\""
                                 : "unknown modem fault \"" + std::string(name) + "\" (faults: " + modem_fault_names() + ")";
            return false;
        }
        // A repeated fault just sets its flag again.
        cfg.faults.*(found->flag) = true;
    }
    out = cfg;
    return true;
}

std::string modem_plug_help() {
    return "modem[:PROFILE][,FAULT...]  profiles: " + modem_profile_names() + " (default " +
           modem_profile_default().name + "); faults: " + modem_fault_names();
}

}  // namespace pc
