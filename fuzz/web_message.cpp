// What a web page sends over the web view's WebSocket, and the Host and
// Origin headers of the requests that come before: whatever the bytes, a
// message decodes only from the one text that stands for it, carries a
// character or key name the key map may be asked about, and nothing gets
// past the address checks that names another port or comes from another
// origin.
#include <string>
#include <string_view>

#include "fuzz/targets.h"
#include "pcsim/web/address.h"
#include "pcsim/web/message.h"

namespace gvfuzz {

int fuzz_web_message(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (auto m = pcsim::web::decode_page_message(text)) {
        if (size > pcsim::web::PAGE_MESSAGE_MAX) fuzz_fail("web_message", "a message past the longest", data, size);
        if (pcsim::web::encode_page_message(*m) != text)
            fuzz_fail("web_message", "a message with a second spelling", data, size);
        const char32_t c = m->input.ch;
        if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) fuzz_fail("web_message", "no such character", data, size);
        if (m->kind == pcsim::web::PageMessage::Kind::key) {
            auto chord = pcsim::map_input(m->input);
            if (chord && chord->key.make == 0 && !chord->is_break_key)
                fuzz_fail("web_message", "a chord without a key", data, size);
        }
    }

    // The same bytes as "Origin\nHost".
    const size_t nl = text.find('\n');
    const std::string_view origin = text.substr(0, nl);
    const std::string_view host = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
    static const pcsim::web::HostCheck loopback("127.0.0.1", 8080), everywhere("0.0.0.0", 80);
    for (const auto* check : {&loopback, &everywhere}) {
        const uint16_t port = check == &loopback ? 8080 : 80;
        for (std::string_view h : {origin, host}) {
            if (!check->host_ok(h)) continue;
            auto a = pcsim::web::parse_authority(h);
            if (!a || a->port != port) fuzz_fail("web_message", "a host on another port let in", data, size);
        }
        if (check->origin_ok(origin, host)) {
            auto from = pcsim::web::parse_authority(origin.substr(7));
            auto to = pcsim::web::parse_authority(host);
            if (!check->host_ok(host) || !from || !to || !(*from == *to))
                fuzz_fail("web_message", "a foreign origin let in", data, size);
        }
    }
    return 0;
}

}  // namespace gvfuzz
