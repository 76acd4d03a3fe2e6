#include "platform/dos/host_folder.h"

#include <algorithm>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pc::dos {

void Fd::reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

namespace {

bool valid_name_char(char c) {
    auto u = static_cast<unsigned char>(c);
    if (u >= 0x80) return false;  // host names are UTF-8; only plain ASCII maps both ways
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
    return std::strchr("!#$%&'()-@^_`{}~", c) != nullptr && c != '\0';
}

char upper(char c) { return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c; }

// Calls `each` with the name of every entry of the directory, from its
// start ("." and ".." left out). The names are read straight from the
// descriptor, rewound first: whoever reads a directory through it rewinds
// it, so a copy sharing its position does no harm.
template <class F>
void each_name(int dirfd, F&& each) {
    if (::lseek(dirfd, 0, SEEK_SET) != 0) return;
    alignas(8) char buf[8192];
    for (;;) {
        const ssize_t n = ::getdents64(dirfd, buf, sizeof buf);
        if (n <= 0) return;
        for (ssize_t at = 0; at < n;) {
            const auto* e = reinterpret_cast<const struct dirent64*>(buf + at);
            at += e->d_reclen;
            const std::string_view nm = e->d_name;
            if (nm != "." && nm != "..") each(nm);
        }
    }
}

// The entry for host name `host` (whose 8.3 form is `name`), looked at
// without following a link; false when it cannot be looked at.
bool entry_of(int dirfd, std::string_view host, const Name83& name, DirEntry& de) {
    de.host = host;
    struct stat st{};
    if (::fstatat(dirfd, de.host.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
    de.name = name;
    de.kind = S_ISREG(st.st_mode) ? DirEntry::file
              : S_ISDIR(st.st_mode) ? DirEntry::dir
                                    : DirEntry::refused;
    de.size = uint64_t(st.st_size);
    de.mtime = int64_t(st.st_mtime);
    de.readonly = (st.st_mode & S_IWUSR) == 0;
    return true;
}

std::vector<std::string_view> split_path(std::string_view p) {
    std::vector<std::string_view> parts;
    size_t start = 0;
    for (size_t i = 0; i <= p.size(); ++i) {
        if (i == p.size() || p[i] == '\\' || p[i] == '/') {
            parts.push_back(p.substr(start, i - start));
            start = i + 1;
        }
    }
    return parts;
}

}  // namespace

bool parse_name83(std::string_view comp, bool wildcards, Name83& out) {
    out.fill(' ');
    if (comp.empty()) return false;
    int field = 0, pos = 0;
    bool starred = false;
    for (char c : comp) {
        if (c == '.') {
            if (field == 1) return false;
            field = 1;
            pos = 0;
            starred = false;
            continue;
        }
        int limit = field == 0 ? 8 : 3;
        int base = field == 0 ? 0 : 8;
        if (c == '*') {
            if (!wildcards) return false;
            for (; pos < limit; ++pos) out[size_t(base + pos)] = '?';
            starred = true;
            continue;
        }
        char ch;
        if (c == '?') {
            if (!wildcards) return false;
            ch = '?';
        } else if (valid_name_char(c)) {
            ch = upper(c);
        } else {
            return false;
        }
        if (starred) continue;  // DOS ignores what follows a '*' in its field
        if (pos < limit) out[size_t(base + pos)] = ch;
        ++pos;  // characters past 8 (or 3) are dropped, as DOS does
    }
    return out[0] != ' ';
}

std::optional<Name83> host_name83(std::string_view host) {
    Name83 n;
    n.fill(' ');
    size_t dot = host.find('.');
    std::string_view base = host.substr(0, dot);
    std::string_view ext = dot == std::string_view::npos ? std::string_view{} : host.substr(dot + 1);
    if (base.empty() || base.size() > 8 || ext.size() > 3) return std::nullopt;
    if (dot != std::string_view::npos && ext.empty()) return std::nullopt;
    for (size_t i = 0; i < base.size(); ++i) {
        if (!valid_name_char(base[i])) return std::nullopt;
        n[i] = upper(base[i]);
    }
    for (size_t i = 0; i < ext.size(); ++i) {
        if (!valid_name_char(ext[i])) return std::nullopt;
        n[8 + i] = upper(ext[i]);
    }
    return n;
}

std::string name83_text(const Name83& n) {
    std::string s;
    for (size_t i = 0; i < 8 && n[i] != ' '; ++i) s += n[i];
    if (n[8] != ' ') {
        s += '.';
        for (size_t i = 8; i < 11 && n[i] != ' '; ++i) s += n[i];
    }
    return s;
}

bool name83_match(const Name83& pattern, const Name83& name) {
    for (size_t i = 0; i < 11; ++i)
        if (pattern[i] != '?' && pattern[i] != name[i]) return false;
    return true;
}

bool name83_has_wildcards(const Name83& n) {
    return std::find(n.begin(), n.end(), '?') != n.end();
}

bool is_device_name(const Name83& n) {
    std::string base;
    for (size_t i = 0; i < 8 && n[i] != ' '; ++i) base += n[i];
    static const char* const devices[] = {"CON",  "PRN",  "AUX",  "NUL",  "COM1",  "COM2",
                                          "COM3", "COM4", "LPT1", "LPT2", "LPT3", "CLOCK$"};
    for (const char* d : devices)
        if (base == d) return true;
    return false;
}

HostFolder::HostFolder(const std::filesystem::path& root) {
    if (root.empty()) return;
    std::error_code ec;
    std::filesystem::create_directories(root, ec);
    root_ = Fd(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

std::vector<DirEntry> HostFolder::list(int dirfd) {
    std::vector<DirEntry> out;
    each_name(dirfd, [&](std::string_view nm) {
        auto n83 = host_name83(nm);
        DirEntry de;
        if (n83 && entry_of(dirfd, nm, *n83, de)) out.push_back(std::move(de));
    });
    // Sorted for a stable search order; of two host names that differ only
    // in case, the first in byte order is the one the guest sees.
    std::sort(out.begin(), out.end(), [](const DirEntry& a, const DirEntry& b) {
        return a.name != b.name ? a.name < b.name : a.host < b.host;
    });
    out.erase(std::unique(out.begin(), out.end(),
                          [](const DirEntry& a, const DirEntry& b) { return a.name == b.name; }),
              out.end());
    return out;
}

// What list() would give for `name`, looking at only the host entries of
// that 8.3 form (seldom more than one): the first in byte order that can be
// looked at.
std::optional<DirEntry> HostFolder::find(int dirfd, const Name83& name) {
    std::vector<std::string> hosts;
    each_name(dirfd, [&](std::string_view nm) {
        if (auto n83 = host_name83(nm); n83 && *n83 == name) hosts.emplace_back(nm);
    });
    std::sort(hosts.begin(), hosts.end());
    DirEntry de;
    for (const std::string& h : hosts)
        if (entry_of(dirfd, h, name, de)) return de;
    return std::nullopt;
}

Lookup HostFolder::lookup(std::string_view guest, bool wildcards) const {
    Lookup res;
    if (!ok()) { res.error = ERR_PATH; return res; }
    std::string_view p = guest;
    if (p.size() >= 2 && p[1] == ':') {
        if (upper(p[0]) != 'C') { res.error = ERR_PATH; return res; }
        p.remove_prefix(2);
    }
    if (p.empty()) { res.error = ERR_PATH; return res; }
    auto parts = split_path(p);
    size_t first = 0;
    if (parts.size() > 1 && parts[0].empty()) first = 1;  // absolute: from the root

    // The directories walked so far, each opened from its parent without
    // following links; ".." pops one and can never pop the root.
    std::vector<Fd> stack;
    std::vector<std::string> names;
    stack.push_back(Fd(::fcntl(root_.get(), F_DUPFD_CLOEXEC, 0)));
    if (!stack.back().valid()) { res.error = ERR_PATH; return res; }

    for (size_t i = first; i + 1 < parts.size(); ++i) {
        std::string_view c = parts[i];
        if (c == ".") continue;
        if (c == "..") {
            if (stack.size() == 1) { res.error = ERR_PATH; return res; }
            stack.pop_back();
            names.pop_back();
            continue;
        }
        Name83 n;
        if (!parse_name83(c, false, n) || is_device_name(n)) { res.error = ERR_PATH; return res; }
        auto e = find(stack.back().get(), n);
        if (!e || e->kind != DirEntry::dir) { res.error = ERR_PATH; return res; }
        Fd sub(::openat(stack.back().get(), e->host.c_str(),
                        O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!sub.valid()) { res.error = ERR_PATH; return res; }
        stack.push_back(std::move(sub));
        names.push_back(name83_text(n));
    }
    for (size_t i = 0; i < names.size(); ++i) {
        if (i) res.dir_path += '\\';
        res.dir_path += names[i];
    }
    res.dir = std::move(stack.back());

    std::string_view last = parts.back();
    if (last.empty()) return res;  // "SUB\": a directory, no name
    if (last == "." || last == "..") { res.error = ERR_PATH; return res; }
    if (!parse_name83(last, wildcards, res.name)) { res.error = ERR_NOT_FOUND; return res; }
    res.has_name = true;
    if (name83_has_wildcards(res.name)) return res;
    if (is_device_name(res.name)) { res.error = ERR_ACCESS; return res; }
    res.entry = find(res.dir.get(), res.name);
    return res;
}

Fd HostFolder::open_dir(const std::string& dir_path) const {
    Lookup l = lookup("\\" + dir_path + (dir_path.empty() ? "" : "\\"), false);
    if (l.error) return Fd();
    return std::move(l.dir);
}

}  // namespace pc::dos
