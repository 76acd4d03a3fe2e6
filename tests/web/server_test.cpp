// The web view's server over loopback: what it serves and to whom, what a
// viewer receives and sends, and what it does with hostile peers.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include "pcsim/web/message.h"
#include "pcsim/web/server.h"

using namespace pcsim;
using namespace pcsim::web;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace net = boost::asio;
using tcp = net::ip::tcp;

namespace {

// Fixed, so the tests can build near misses from it: TOKEN.substr(1) + "0" keeps the length of 32
// and shifts each digit, TOKEN + "x" is one character too long.
const std::string TOKEN = "00112233445566778899aabbccddeeff";

// Port 0 lets the system pick a free port, so a test must ask port() for the real number. An
// address without a host means 127.0.0.1.
std::unique_ptr<WebView> start_view(int max_viewers = 4) {
    WebConfig c;
    c.address = parse_web_address("0");
    c.max_viewers = max_viewers;
    c.token = TOKEN;
    return std::make_unique<WebView>(c);
}

// Row 0 is blanked before the text goes in, so leftover cells are defined. The cursor lands on the
// cell after the text, so the text must stay shorter than COLS.
Frame frame_with(const std::string& text) {
    Frame f;
    for (int c = 0; c < COLS; ++c) f.set(0, c, ' ', 0x07);
    for (size_t i = 0; i < text.size(); ++i) f.set(0, int(i), uint8_t(text[i]), 0x1F);
    f.cursor_row = 0;
    f.cursor_col = int(text.size());
    return f;
}

// The second PC shows "other" whatever the text is, so row 0 tells a test which PC a viewer is
// looking at.
void publish(WebView& v, const std::string& text, const std::string& link = "no COM link") {
    v.publish({WebScreen{"pc", frame_with(text), link}, WebScreen{"other", frame_with("other"), link}}, "pc");
}

// One request as raw bytes; the answer's status line (or all of it, as far
// as the server sends before it closes).
std::string raw_request(uint16_t port, const std::string& bytes, bool whole = false) {
    // A plain socket sends the bytes just as given, including requests no HTTP client would
    // produce, such as one without a Host.
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // The five seconds hold for each recv, not for the whole exchange. When they run out, recv
    // returns -1 and the loop ends with what has arrived.
    timeval tv{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return "no connection";
    }
    ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    std::string got;
    char buf[4096];
    // The search runs over all that was gathered, so a CRLF split between two reads is still
    // found. With `whole` only a close, an error or the timeout ends the loop.
    while (whole || got.find("\r\n") == std::string::npos) {
        ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) break;
        got.append(buf, size_t(n));
    }
    ::close(fd);
    // Without a CRLF, find gives npos and substr returns everything, so a cut-off status line
    // appears in the failure message.
    return whole ? got : got.substr(0, got.find("\r\n"));
}

// A browser page's end of the WebSocket, with blocking calls. `ws` is built on `ioc`, so `ioc`
// must be declared first and destroyed last. Destroying a Viewer closes the socket without a
// WebSocket close, much as a vanished tab would.
struct Viewer {
    net::io_context ioc;
    websocket::stream<tcp::socket> ws{ioc};
    websocket::response_type res;

    // Connects and asks for the screen; returns the error (none: a viewer).
    beast::error_code open(uint16_t port, const std::string& origin, const std::string& token = TOKEN) {
        beast::error_code ec;
        ws.next_layer().connect(tcp::endpoint(net::ip::make_address("127.0.0.1"), port), ec);
        if (ec) return ec;
        // The handshake call takes no Origin, so the decorator puts it into the upgrade request.
        // An empty origin sends no such header at all.
        ws.set_option(websocket::stream_base::decorator([origin](websocket::request_type& r) {
            if (!origin.empty()) r.set(beast::http::field::origin, origin);
        }));
        ws.handshake(res, "127.0.0.1:" + std::to_string(port), "/" + token + "/ws", ec);
        return ec;
    }
    // Takes one whole message. This form of ws.read throws on an error, so a connection closed too
    // early fails the test through the exception.
    std::string read(bool* text = nullptr) {
        beast::flat_buffer b;
        ws.read(b);
        if (text) *text = ws.got_text();
        return beast::buffers_to_string(b.data());
    }
    // Reads until a message for which `want` holds.
    template <class Want>
    std::string read_until(Want want) {
        // Messages that do not match are dropped for good, so a test must ask for things in the
        // order they arrive. After 50 misses the result is "", which callers can check for.
        for (int i = 0; i < 50; ++i) {
            bool text = false;
            std::string m = read(&text);
            if (want(m, text)) return m;
        }
        return "";
    }
};

// Has to name the same host and port that open() sends as Host: an origin on localhost would be
// refused there.
std::string origin_of(uint16_t port) { return "http://127.0.0.1:" + std::to_string(port); }

// Glyphs and status come as text, a screen as a binary message of fixed size. The signature fits
// read_until, so the function can be passed as it is.
bool is_screen(const std::string& m, bool text) { return !text && m.size() == SCREEN_MESSAGE_SIZE; }

// A cell takes four bytes, the character code first, so n = 3 reads the offsets 0, 4 and 8 after
// the header.
std::string row0(const std::string& screen, size_t n) {
    std::string s;
    for (size_t i = 0; i < n; ++i) s += screen[SCREEN_HEADER + i * 4];
    return s;
}

// Waits on the descriptor instead of sleeping; an empty result means nothing came within five
// seconds. take_input() must also quiet the descriptor, or the next call could return before the
// new input is there.
std::vector<WebInput> wait_input(WebView& v) {
    pollfd p{v.wake_fd(), POLLIN, 0};
    if (::poll(&p, 1, 5000) != 1) return {};
    return v.take_input();
}

}  // namespace

TEST(WebServer, ServesThePageOnlyWithTheTokenAndItsOwnHost) {
    auto v = start_view();
    const uint16_t p = v->port();
    EXPECT_EQ(v->url(), "http://127.0.0.1:" + std::to_string(p) + "/" + TOKEN + "/");
    const std::string host = "Host: 127.0.0.1:" + std::to_string(p) + "\r\n";
    struct Case { std::string request; const char* status; };
    // In these cases a wrong or missing token gives 403 whatever the path, while 404, 405 and 426
    // go only to requests carrying the token. The path with ".." is an unknown name like any
    // other, so it ends in 404.
    const Case cases[] = {
        {"GET /" + TOKEN + "/ HTTP/1.1\r\n" + host + "\r\n", "HTTP/1.1 200 OK"},
        {"GET /" + TOKEN + "/view.js HTTP/1.1\r\n" + host + "\r\n", "HTTP/1.1 200 OK"},
        {"HEAD /" + TOKEN + "/ HTTP/1.1\r\nHost: localhost:" + std::to_string(p) + "\r\n\r\n", "HTTP/1.1 200 OK"},
        {"GET /" + TOKEN + " HTTP/1.1\r\n" + host + "\r\n", "HTTP/1.1 301 Moved Permanently"},
        {"GET / HTTP/1.1\r\n" + host + "\r\n", "HTTP/1.1 403 Forbidden"},
        {"GET /" + TOKEN.substr(1) + "0/ HTTP/1.1\r\n" + host + "\r\n", "HTTP/1.1 403 Forbidden"},
        {"GET /" + TOKEN + "x/ HTTP/1.1\r\n" + host + "\r\n", "HTTP/1.1 403 Forbidden"},
        {"GET /?t=" + TOKEN + " HTTP/1.1\r\n" + host + "\r\n", "HTTP/1.1 403 Forbidden"},
        {"GET /" + TOKEN + "/ HTTP/1.1\r\nHost: evil.example:" + std::to_string(p) + "\r\n\r\n",
         "HTTP/1.1 421 Misdirected Request"},
        {"GET /" + TOKEN + "/ HTTP/1.1\r\n\r\n", "HTTP/1.1 421 Misdirected Request"},
        {"POST /" + TOKEN + "/ HTTP/1.1\r\n" + host + "Content-Length: 0\r\n\r\n", "HTTP/1.1 405 Method Not Allowed"},
        {"GET /" + TOKEN + "/nothing.js HTTP/1.1\r\n" + host + "\r\n", "HTTP/1.1 404 Not Found"},
        {"GET /" + TOKEN + "/../../etc/passwd HTTP/1.1\r\n" + host + "\r\n", "HTTP/1.1 404 Not Found"},
        {"GET /" + TOKEN + "/ws HTTP/1.1\r\n" + host + "\r\n", "HTTP/1.1 426 Upgrade Required"},
        {"GET /" + TOKEN + "/ HTTP/1.1\r\n" + host + "Content-Length: 5\r\n\r\nhello", "HTTP/1.1 400 Bad Request"},
        {"\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03\r\n\r\n", "HTTP/1.1 400 Bad Request"},
        {"GET /" + TOKEN + "/ HTTP/1.1\r\n" + host + "X-Big: " + std::string(9000, 'a') + "\r\n\r\n",
         "HTTP/1.1 400 Bad Request"},
    };
    // Each case gets its own connection. The cut to 80 characters keeps the 9000-byte header out
    // of the failure message.
    for (auto& c : cases) EXPECT_EQ(raw_request(p, c.request), c.status) << c.request.substr(0, 80);
}

// The two viewers choose their PC separately: `a` stays on "pc" while `b` moves to "other", and
// each key must come back with the PC its sender was looking at. Reads consume messages, so the
// steps cannot be reordered freely.
TEST(WebServer, ViewersSeeTheScreenAndTypeOnTheirPc) {
    auto v = start_view();
    publish(*v, "HELLO");
    Viewer a, b;
    ASSERT_FALSE(a.open(v->port(), origin_of(v->port())));
    // Screens carry character codes only, so the map from codes to Unicode has to arrive before
    // the first of them.
    EXPECT_TRUE(a.read().starts_with("{\"t\":\"glyphs\""));
    std::string status = a.read_until([](const std::string& m, bool text) { return text && m.find("status") != std::string::npos; });
    EXPECT_NE(status.find("\"pc\":\"pc\",\"pcs\":[\"pc\",\"other\"]"), std::string::npos) << status;
    std::string screen = a.read_until(is_screen);
    EXPECT_EQ(row0(screen, 5), "HELLO");
    // Attribute 0x1F is sent split: the low four bits give foreground 15, the high ones background
    // 1.
    EXPECT_EQ(static_cast<unsigned char>(screen[SCREEN_HEADER + 1]), 15);  // white on blue
    EXPECT_EQ(static_cast<unsigned char>(screen[SCREEN_HEADER + 2]), 1);

    // A second viewer on a localhost address sees the same and counts.
    ASSERT_FALSE(b.open(v->port(), origin_of(v->port())));
    std::string b_screen = b.read_until(is_screen);
    // Only the cells are compared, since the header carries a number and a time stamp that may
    // differ between viewers.
    EXPECT_EQ(b_screen.substr(SCREEN_HEADER), screen.substr(SCREEN_HEADER));
    EXPECT_NE(a.read_until([](const std::string& m, bool) { return m.find("\"viewers\":2") != std::string::npos; }), "");

    // Both get the next picture; a link change reaches the bar.
    publish(*v, "WORLD", "COM1 tcp 127.0.0.1:5000 reconnecting");
    // The status is read before the screen because read_until discards what it passes: asking for
    // the screen first could swallow the "reconnecting" message.
    for (Viewer* w : {&a, &b}) {
        EXPECT_NE(w->read_until([](const std::string& m, bool) { return m.find("reconnecting") != std::string::npos; }), "");
        EXPECT_EQ(row0(w->read_until(is_screen), 5), "WORLD");
    }

    a.ws.write(net::buffer(std::string("c 65")));
    auto in = wait_input(*v);
    ASSERT_EQ(in.size(), 1u);
    EXPECT_EQ(in[0].kind, WebInput::Kind::key);
    EXPECT_EQ(in[0].pc, "pc");
    EXPECT_EQ(in[0].input.ch, U'A');

    // Looking at the other PC: its screen, and keys go there.
    b.ws.write(net::buffer(std::string("p other")));
    // No publish() comes in between, so the change of PC itself must bring the other screen.
    EXPECT_EQ(row0(b.read_until(is_screen), 5), "other");
    b.ws.write(net::buffer(std::string("k KEY_F(1)")));
    in = wait_input(*v);
    // One entry only: "p other" is settled inside the server and does not show up as input.
    ASSERT_EQ(in.size(), 1u);
    EXPECT_EQ(in[0].pc, "other");
    EXPECT_EQ(in[0].input.keyname, "KEY_F(1)");

    // Redraw: the whole screen once more, and the front end hears of it.
    a.ws.write(net::buffer(std::string("r")));
    EXPECT_EQ(row0(a.read_until(is_screen), 5), "WORLD");
    in = wait_input(*v);
    ASSERT_EQ(in.size(), 1u);
    EXPECT_EQ(in[0].kind, WebInput::Kind::redraw);
}

// A bad origin or token is refused in HTTP, before a WebSocket exists; one viewer too many is let
// in and then closed with a reason. The six refused upgrades must not use up places, since `a` and
// `b` still have to fit the limit of 2.
TEST(WebServer, RefusesForeignOriginsAndTooManyViewers) {
    auto v = start_view(2);
    publish(*v, "X");
    const uint16_t p = v->port();
    const std::string host = "127.0.0.1:" + std::to_string(p);
    // The request is otherwise a complete upgrade, so only the origin or the token can be the
    // cause of a refusal.
    auto upgrade = [&](const std::string& origin, const std::string& token = TOKEN) {
        return raw_request(p, "GET /" + token + "/ws HTTP/1.1\r\nHost: " + host +
                                  "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                                  "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n" +
                                  (origin.empty() ? "" : "Origin: " + origin + "\r\n") + "\r\n",
                           true);
    };
    for (std::string origin : {std::string("http://evil.example"), std::string(), std::string("null"),
                               "http://localhost:" + std::to_string(p), "https://" + host})
        EXPECT_TRUE(upgrade(origin).starts_with("HTTP/1.1 403 Forbidden")) << origin;
    // The origin is right here and the token differs in its first character alone, so the token
    // check is tested by itself.
    EXPECT_TRUE(upgrade("http://" + host, "f" + TOKEN.substr(1)).starts_with("HTTP/1.1 403 Forbidden"));
    auto a = std::make_unique<Viewer>();
    Viewer b;
    ASSERT_FALSE(a->open(p, origin_of(p)));
    ASSERT_FALSE(b.open(p, origin_of(p)));
    // The third is told why in the close, where a page can read it.
    {
        Viewer c;
        ASSERT_FALSE(c.open(p, origin_of(p)));
        beast::flat_buffer buf;
        beast::error_code ec;
        c.ws.read(buf, ec);
        // This error stands for a proper close frame; a connection merely dropped would give a
        // different one and leave no reason to read.
        EXPECT_EQ(ec, websocket::error::closed);
        EXPECT_EQ(c.ws.reason().code, websocket::close_code::try_again_later);
        EXPECT_EQ(c.ws.reason().reason, "Too many viewers: the web view takes 2 at once.");
    }
    // One leaves (its browser tab closed): there is room again.
    a.reset();
    // The wait also sets the order: once the count is 1, the server has noticed that `a` is gone,
    // and `d` cannot arrive while the place is still held.
    EXPECT_NE(b.read_until([](const std::string& m, bool) { return m.find("\"viewers\":1") != std::string::npos; }), "");
    Viewer d;
    EXPECT_FALSE(d.open(p, origin_of(p)));
}

TEST(WebServer, HostileFramesCloseOnlyTheirConnection) {
    auto v = start_view();
    publish(*v, "STEADY");
    const uint16_t p = v->port();
    struct Case { std::string message; bool binary; websocket::close_code code; };
    // The second message would be a valid key as text and fails only for being binary. The third
    // is one byte over the limit. The fourth is both binary and too long, and must close as
    // too_big, so size is judged first.
    const Case cases[] = {
        {"rm -rf /", false, websocket::close_code::policy_error},
        {"c 65", true, websocket::close_code::policy_error},
        {std::string(PAGE_MESSAGE_MAX + 1, 'c'), false, websocket::close_code::too_big},
        {std::string(1000, 'x'), true, websocket::close_code::too_big},
    };
    for (auto& c : cases) {
        Viewer w;
        ASSERT_FALSE(w.open(p, origin_of(p)));
        w.read_until(is_screen);
        w.ws.binary(c.binary);
        beast::error_code ec;
        w.ws.write(net::buffer(c.message), ec);
        // Messages already under way collect in `buf` until the close arrives as an error. If the
        // write itself failed, the loop is skipped.
        beast::flat_buffer buf;
        while (!ec) w.ws.read(buf, ec);
        EXPECT_EQ(ec, websocket::error::closed) << c.message.substr(0, 20);
        EXPECT_EQ(w.ws.reason().code, c.code) << c.message.substr(0, 20);
    }
    // Nothing of it reached the simulation, and the view goes on serving.
    EXPECT_TRUE(v->take_input().empty());
    publish(*v, "STILL");
    Viewer w;
    ASSERT_FALSE(w.open(p, origin_of(p)));
    EXPECT_EQ(row0(w.read_until(is_screen), 5), "STILL");
}
