// Two probe reports side by side: which lines differ, and which of those the
// allow-list explains.
//
// The allow-list is a text file; '#' starts a comment line, every other line
// is one entry of three fields split by '|':
//   PATTERN | AGREES | WHY
// PATTERN is a line name as the probe writes it (the text before ": "), or a
// prefix of names ending in '*'. AGREES says which machine a real AT with a
// 101-key keyboard agrees with: "dosbox", "pcsim", "both" (the value is the
// machine's own choice) or "neither". WHY is the reason, in words.
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace probe {

struct ReportLine {
    std::string name, value;
};
// Splits a report into its lines; a line without ": " keeps all of it as name.
std::vector<ReportLine> report_lines(std::string_view text);

struct AllowEntry {
    std::string pattern, agrees, why;
    int line = 0;
    bool matches(std::string_view name) const;
};
// Nothing when the text is malformed; `error` then says where.
std::optional<std::vector<AllowEntry>> parse_allow_list(std::string_view text, std::string& error);

struct Difference {
    std::string name;
    std::optional<std::string> ours, theirs;  // nothing: the line is missing there
    const AllowEntry* allowed = nullptr;
};
// Every line name whose values differ or that only one side has, in the
// order of `ours` (then the ones only `theirs` has).
std::vector<Difference> compare_reports(std::string_view ours, std::string_view theirs,
                                        const std::vector<AllowEntry>& allow);
// The differences as a table for a test's failure message or a note.
std::string difference_table(const std::vector<Difference>& diffs);

}  // namespace probe
