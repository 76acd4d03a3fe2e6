/*
 * Splits two probe reports into name and value pairs, matches them by name and occurrence, and
 * attaches to a mismatch the allow-list entry that covers it. The comparison only borrows the
 * parsed allow-list: a difference keeps a pointer into that vector, so it must stay alive and
 * unchanged while the differences are in use. The differences can then be rendered as text, one
 * row each.
 */
#include "tests/probe/compare.h"

#include <map>
#include <set>

namespace probe {

namespace {

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

}  // namespace

std::vector<ReportLine> report_lines(std::string_view text) {
    std::vector<ReportLine> lines;
    while (!text.empty()) {
        size_t nl = text.find('\n');
        std::string_view l = text.substr(0, nl);
        text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
        if (!l.empty() && l.back() == '\r') l.remove_suffix(1);
        if (l.empty()) continue;
        // The first separator wins, so "a: b: c" becomes name "a" and value "b: c".
        size_t sep = l.find(": ");
        if (sep == std::string_view::npos) lines.push_back({std::string(l), ""});
        else lines.push_back({std::string(l.substr(0, sep)), std::string(l.substr(sep + 2))});
    }
    return lines;
}

bool AllowEntry::matches(std::string_view name) const {
    // For "keys *" the first five characters are compared, space included, so "keys x" matches and
    // "keys" does not. A lone "*" compares zero characters and matches every name.
    if (!pattern.empty() && pattern.back() == '*')
        return name.substr(0, pattern.size() - 1) == std::string_view(pattern).substr(0, pattern.size() - 1);
    return name == pattern;
}

std::optional<std::vector<AllowEntry>> parse_allow_list(std::string_view text, std::string& error) {
    std::vector<AllowEntry> entries;
    int line_no = 0;
    while (!text.empty()) {
        size_t nl = text.find('\n');
        std::string_view l = trim(text.substr(0, nl));
        text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
        // Counted before blank and comment lines are skipped, so the number is the line's place in
        // the file.
        ++line_no;
        if (l.empty() || l.front() == '#') continue;
        size_t a = l.find('|');
        // A missing first bar carries npos into b, so the one test below catches both. Bars after
        // the second stay in WHY.
        size_t b = a == std::string_view::npos ? a : l.find('|', a + 1);
        if (b == std::string_view::npos) {
            error = "line " + std::to_string(line_no) + ": PATTERN | AGREES | WHY expected";
            return std::nullopt;
        }
        AllowEntry e{std::string(trim(l.substr(0, a))), std::string(trim(l.substr(a + 1, b - a - 1))),
                     std::string(trim(l.substr(b + 1))), line_no};
        static const std::set<std::string> AGREES = {"dosbox", "pcsim", "both", "neither"};
        if (e.pattern.empty() || e.why.empty() || !AGREES.count(e.agrees)) {
            error = "line " + std::to_string(line_no) + ": a pattern, dosbox/pcsim/both/neither and a reason";
            return std::nullopt;
        }
        entries.push_back(std::move(e));
    }
    return entries;
}

std::vector<Difference> compare_reports(std::string_view ours, std::string_view theirs,
                                        const std::vector<AllowEntry>& allow) {
    auto a = report_lines(ours), b = report_lines(theirs);
    // A name may repeat (it should not); the values then compare in order.
    std::map<std::string, std::vector<std::string>> theirs_by_name;
    for (auto& l : b) theirs_by_name[l.name].push_back(l.value);
    std::map<std::string, size_t> used;  // how many of a name's values `ours` has compared
    std::vector<Difference> diffs;
    auto allowed = [&](const std::string& name) -> const AllowEntry* {
        // The first match wins, so the order of entries decides which line number the table shows.
        for (const AllowEntry& e : allow)
            if (e.matches(name)) return &e;
        return nullptr;
    };
    for (auto& l : a) {
        // operator[] adds an empty list for a name that theirs lacks, which leaves other empty
        // below.
        auto& vals = theirs_by_name[l.name];
        size_t& i = used[l.name];
        std::optional<std::string> other;
        if (i < vals.size()) other = vals[i];
        ++i;
        if (other && *other == l.value) continue;
        diffs.push_back({l.name, l.value, other, allowed(l.name)});
    }
    std::map<std::string, size_t> ours_count, theirs_seen;
    for (auto& l : a) ++ours_count[l.name];
    // With two "rep" lines in ours and three in theirs, the counts seen before each are 0, 1 and
    // 2; only the third reaches 2 and is reported.
    for (auto& l : b)
        if (theirs_seen[l.name]++ >= ours_count[l.name])
            diffs.push_back({l.name, std::nullopt, l.value, allowed(l.name)});
    return diffs;
}

std::string difference_table(const std::vector<Difference>& diffs) {
    std::string t;
    for (auto& d : diffs) {
        t += d.allowed ? "  allowed  " : "  DIFFERS  ";
        t += d.name + ": pcsim [" + d.ours.value_or("(none)") + "] dosbox [" + d.theirs.value_or("(none)") + "]";
        if (d.allowed) t += " (allow-list line " + std::to_string(d.allowed->line) + ")";
        t += "\n";
    }
    return t;
}

}  // namespace probe
