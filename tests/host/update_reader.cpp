/*
 * Cuts update messages out of a captured byte stream, decodes them and paints them, and also
 * builds the byte sequences a test expects. Each message found goes through update_read, which
 * sets the checksum and form flags; update_apply refuses an update unless both are set, then walks
 * its data bytes. message_of lays out the same format in the other direction, and answer_of puts
 * the hold and release bytes around it.
 */
#include "update_reader.h"

namespace gvtest {

using namespace gv;
using std::size_t;

std::vector<Update> updates_in(const std::vector<uint8_t>& line) {
    std::vector<Update> out;
    size_t i = 0;
    while (i < line.size()) {
        if (line[i] != LINK_HOLD) { ++i; continue; }
        size_t start = i + 1;
        if (start >= line.size() || line[start] != LINK_START) { ++i; continue; }
        // The first 4 after the start byte ends the message; the checksum follows.
        size_t end = start + 1;
        while (end < line.size() && line[end] != LINK_END) ++end;
        // A message that stops before its checksum byte is dropped, and the search ends there.
        if (end + 1 >= line.size()) break;
        std::vector<uint8_t> msg(line.begin() + long(start), line.begin() + long(end + 2));
        out.push_back(update_read(msg));
        // Goes on after the checksum; the release byte is then skipped as a byte that is no hold.
        i = end + 2;
    }
    return out;
}

Update update_read(const std::vector<uint8_t>& m) {
    Update u;
    u.bytes = m;
    if (m.size() < 6 || m[0] != LINK_START) return u;
    uint8_t sum = 0;
    for (size_t i = 0; i + 1 < m.size(); ++i) sum ^= m[i];
    u.checksum_ok = sum == m.back();
    u.row = m[1] - 32;
    u.col = m[2] - 32;
    size_t p = 3;
    while (p < m.size() && m[p] != LINK_HEADERS_END) {
        // A header takes five bytes. With fewer left the update goes back with well_formed still
        // false.
        if (p + 5 > m.size()) return u;
        u.headers.push_back({decode_pair(m[p], m[p + 1]), decode_pair(m[p + 2], m[p + 3]), m[p + 4]});
        p += 5;
    }
    u.well_formed = p < m.size();
    return u;
}

bool update_apply(const Update& u, Image& image) {
    if (!u.well_formed || !u.checksum_ok) return false;
    const auto& m = u.bytes;
    // The data follows start, row and column, five bytes per header and the headers' end: index 9
    // with one header.
    size_t p = 3 + 5 * u.headers.size() + 1;
    for (const auto& h : u.headers) {
        int off = h.oset;
        int left = h.len;
        while (left > 0) {
            // The last two bytes are the end byte and the checksum, so data must stop short of
            // them. Returning false here can leave the image partly painted.
            if (p >= m.size() - 2) return false;
            if (m[p] == LINK_RUN) {
                int n = decode_pair(m[p + 1], m[p + 2]);
                uint8_t v = link_unescape(m[p + 3]);
                p += 4;
                if (n > left) return false;
                // Characters and attributes alternate in the image, so a stretch of either kind
                // moves two bytes per cell.
                for (int k = 0; k < n; ++k, off += 2) image[size_t(off)] = v;
                left -= n;
            } else {
                image[size_t(off)] = link_unescape(m[p++]);
                off += 2;
                --left;
            }
        }
    }
    return p == m.size() - 2 && m[p] == LINK_END;
}

std::vector<uint8_t> message_of(int row, int col, const std::vector<uint8_t>& headers,
                                const std::vector<uint8_t>& data) {
    // Sized once and appended to: g++ 12 misreads an insert behind a
    // list-initialised vector as an overflow of the list.
    std::vector<uint8_t> m;
    m.reserve(headers.size() + data.size() + 6);
    m.push_back(LINK_START);
    m.push_back(uint8_t(row + 32));
    m.push_back(uint8_t(col + 32));
    m.insert(m.end(), headers.begin(), headers.end());
    m.push_back(LINK_HEADERS_END);
    m.insert(m.end(), data.begin(), data.end());
    m.push_back(LINK_END);
    uint8_t sum = 0;
    // Covers the start byte through the end byte: 2, 33, 33, 29, 4 gives 27.
    for (uint8_t b : m) sum ^= b;
    m.push_back(sum);
    return m;
}

std::vector<uint8_t> answer_of(int row, int col, const std::vector<uint8_t>& headers,
                               const std::vector<uint8_t>& data) {
    auto m = message_of(row, col, headers, data);
    std::vector<uint8_t> a;
    a.reserve(m.size() + 2);
    a.push_back(LINK_HOLD);
    a.insert(a.end(), m.begin(), m.end());
    a.push_back(LINK_RELEASE);
    return a;
}

}  // namespace gvtest
