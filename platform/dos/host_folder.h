// Drive C: as one host folder. Guest names are 8.3 and case-insensitive; a
// lookup walks the guest path one component at a time from the folder's own
// directory descriptor, opening every directory with O_NOFOLLOW, so that no
// guest name reaches outside the folder: ".." cannot climb above it, drive
// letters and host paths mean nothing, links and special files are refused,
// and DOS device names never become host files.
#pragma once
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pc::dos {

// DOS error codes as function calls return them in AX.
enum : int {
    ERR_NONE = 0,
    ERR_FUNCTION = 1,
    ERR_NOT_FOUND = 2,
    ERR_PATH = 3,
    ERR_TOO_MANY = 4,
    ERR_ACCESS = 5,
    ERR_HANDLE = 6,
    ERR_MCB = 7,
    ERR_MEMORY = 8,
    ERR_BLOCK = 9,
    ERR_ENVIRONMENT = 10,
    ERR_FORMAT = 11,
    ERR_ACCESS_CODE = 12,
    ERR_DRIVE = 15,
    ERR_NO_MORE = 18,
    ERR_EXISTS = 80,
    ERR_FAIL_24 = 83,
};

// An owned POSIX file descriptor.
class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() { reset(); }
    Fd(Fd&& o) noexcept : fd_(o.release()) {}
    Fd& operator=(Fd&& o) noexcept {
        if (this != &o) { reset(); fd_ = o.release(); }
        return *this;
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    int release() { int f = fd_; fd_ = -1; return f; }
    void reset();

private:
    int fd_ = -1;
};

// A name in the 11-character form of a directory entry: 8 name characters
// and 3 extension characters, space padded; '?' is a wildcard position.
using Name83 = std::array<char, 11>;

// Parses one path component into 8.3 form as DOS does: letters upper-cased,
// a longer name or extension cut to 8 and 3 characters, '*' filling the rest
// of its field with '?' when wildcards are allowed. Returns false for an
// empty or invalid name (a forbidden character, a second dot, a wildcard
// where none is allowed).
bool parse_name83(std::string_view comp, bool wildcards, Name83& out);
// The same for a host entry's name, which must already be exactly 8.3 (no
// cutting, no wildcards, ASCII only) to be seen by the guest.
std::optional<Name83> host_name83(std::string_view host);
// "NAME.EXT" (no dot without an extension).
std::string name83_text(const Name83& n);
bool name83_match(const Name83& pattern, const Name83& name);
bool name83_has_wildcards(const Name83& n);
// CON, PRN, AUX, NUL, COM1-4, LPT1-3, CLOCK$, with any extension.
bool is_device_name(const Name83& n);

struct DirEntry {
    std::string host;  // the host file name
    Name83 name{};     // its 8.3 form
    enum Kind { file, dir, refused } kind = file;  // refused: a link or a special file
    uint64_t size = 0;
    int64_t mtime = 0;  // seconds since 1970, UTC
    bool readonly = false;
};

struct Lookup {
    int error = ERR_NONE;
    Fd dir;                          // the directory holding the last component
    std::string dir_path;            // that directory as a guest path ("" = root, "A\\B")
    Name83 name{};                   // the last component (may hold wildcards when allowed)
    bool has_name = false;           // false for a path ending in a separator
    std::optional<DirEntry> entry;   // the host entry it names, if any (never for wildcards)
};

class HostFolder {
public:
    // Opens (creating if missing) the folder. ok() is false when that failed.
    explicit HostFolder(const std::filesystem::path& root);
    bool ok() const { return root_.valid(); }

    // Resolves a guest path (an optional "C:", then components separated by
    // '\' or '/'; relative paths start at the root, which is the current
    // directory). Errors: 3 for a bad drive or directory, an escape above the
    // root or a link on the way; 2 for an invalid last name; 5 for a device
    // name as the last name.
    Lookup lookup(std::string_view guest, bool wildcards) const;
    // Reopens a directory by the guest path lookup() reported.
    Fd open_dir(const std::string& dir_path) const;
    // The entries of a directory that the guest can see or that are refused,
    // sorted by 8.3 name ("." and ".." left out).
    static std::vector<DirEntry> list(int dirfd);
    static std::optional<DirEntry> find(int dirfd, const Name83& name);

private:
    Fd root_;
};

}  // namespace pc::dos
