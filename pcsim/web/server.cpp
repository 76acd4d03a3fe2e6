/*
 * Serves the page over HTTP and the live screens over WebSocket, from one thread that runs ioc_. A
 * connection begins as an HttpSession, which checks host and token, then answers with a file or
 * hands its socket to a WsSession. The simulation's publish() swaps in a new snapshot and posts a
 * broadcast(), which has the sessions send whatever their viewers lack. Keys travel the other way:
 * push_input() queues them and makes wake_fd() readable, and take_input() empties the queue. Only
 * the snapshot pointer and that queue need mu_.
 */
#include "pcsim/web/server.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <cerrno>
#include <chrono>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>

#include "pcsim/web/message.h"
#include "pcsim/web/page_files.h"
#include "pcsim/web/token.h"

namespace pcsim::web {

namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace net = boost::asio;
using tcp = net::ip::tcp;

namespace {

// Connections that have not become viewers: enough for a few browsers'
// parallel fetches, few enough that nobody can tie the view up.
constexpr int MAX_HTTP_CONNECTIONS = 16;
// Keys waiting for the simulation; a page that sends faster than the PC
// takes them loses the rest, as a PC's own keyboard buffer would.
constexpr size_t MAX_PENDING_INPUT = 256;
// Allowed for reading a request, and again for writing its answer. It also ends a kept-alive
// connection that sends nothing more, which frees its place among MAX_HTTP_CONNECTIONS.
constexpr auto REQUEST_TIME = std::chrono::seconds(10);

// Counts microseconds before dividing, so the fraction of a millisecond survives: 1500
// microseconds give 1.5.
double wall_ms() {
    using namespace std::chrono;
    return double(duration_cast<microseconds>(system_clock::now().time_since_epoch()).count()) / 1000.0;
}

struct PublishedScreen {
    WebScreen screen;
    double changed_ms = 0;  // when the simulation first published this picture
};

// One snapshot of all PCs. It is not changed once published_ points to it, so a session may read
// it without the lock for as long as it holds the shared_ptr; what find() returns lives just as
// long.
struct Published {
    std::vector<PublishedScreen> screens;
    std::string shown;
    const PublishedScreen* find(const std::string& name) const {
        for (auto& s : screens)
            if (s.screen.name == name) return &s;
        return nullptr;
    }
};

// Declared early because Impl keeps weak pointers to sessions, while the session's body needs Impl
// complete.
class WsSession;

}  // namespace

// sessions_ and http_connections_ have no lock: only handlers on the server thread touch them, and
// the destructor once that thread has been joined. What both sides use is atomic or guarded by
// mu_.
class WebView::Impl {
public:
    explicit Impl(WebConfig c);
    ~Impl();

    std::string url() const { return "http://" + url_authority(url_ip_, port_) + "/" + token_ + "/"; }
    uint16_t port() const { return port_; }
    int wake_fd() const { return event_fd_; }
    std::vector<WebInput> take_input();
    void publish(std::vector<WebScreen> screens, const std::string& shown);

    // ---- the server thread ----
    void push_input(WebInput in);
    // The lock covers only the copy of the pointer, so a slow encode never holds up publish().
    std::shared_ptr<const Published> current() {
        std::lock_guard<std::mutex> g(mu_);
        return published_;
    }
    void broadcast();
    void viewers_changed();
    void add_session(const std::shared_ptr<WsSession>& s) { sessions_.push_back(s); }

    const WebConfig config_;
    // Must stay declared after config_, from which the constructor initialises it.
    const std::string token_;
    std::atomic<int> viewers_{0};
    int http_connections_ = 0;
    std::atomic<bool> stopping_{false};

private:
    void do_accept();

    std::string url_ip_;
    uint16_t port_ = 0;
    int event_fd_ = -1;

    std::mutex mu_;
    std::shared_ptr<const Published> published_;  // guarded by mu_
    std::deque<WebInput> inputs_;                 // guarded by mu_
    // True from the posting of a broadcast until it starts, so that many publishes in a row queue
    // one broadcast, not many.
    std::atomic<bool> broadcast_posted_{false};

    // Weak, so that the list does not keep a finished session alive; its pending handlers own it.
    std::vector<std::weak_ptr<WsSession>> sessions_;

public:
    // Destroyed before everything above, so that the sessions it still
    // holds find their view intact.
    net::io_context ioc_{1};
    // Empty until the constructor has bound the acceptor, since the check needs the real port.
    std::optional<HostCheck> check_;

private:
    // The acceptor and the timer are built on ioc_, so they must be declared after it and
    // destroyed before it.
    tcp::acceptor acceptor_{ioc_};
    net::steady_timer retry_{ioc_};
    std::thread thread_;
};

namespace {

// One viewer: its WebSocket, the PC it looks at and what it has been sent.
// Only the newest picture goes out: a viewer that is slow to take them skips
// pictures, never falls behind.
class WsSession : public std::enable_shared_from_this<WsSession> {
public:
    // `refusal`, when not empty, is why this one may not be a viewer: it is
    // told so in the close of its connection, which a page can show (the
    // status of a refused upgrade never reaches a page's script).
    WsSession(WebView::Impl& owner, tcp::socket s, std::string refusal = "")
        : owner_(owner), ws_(std::move(s)), refusal_(std::move(refusal)) {}
    // Undoes the count that HttpSession::upgrade() made before creating the session. A refused
    // session was not counted, so it must not lower the number.
    ~WsSession() {
        if (!refusal_.empty()) return;
        --owner_.viewers_;
        owner_.viewers_changed();
    }

    void start(http::request<http::empty_body> req) {
        req_ = std::move(req);
        // The WebSocket layer keeps its own timeouts, set below; a deadline on the TCP layer as
        // well would interfere with them.
        beast::get_lowest_layer(ws_).expires_never();
        websocket::stream_base::timeout t{};
        t.handshake_timeout = std::chrono::seconds(10);
        // Pings keep a quiet viewer's connection and find a vanished one.
        t.idle_timeout = std::chrono::seconds(30);
        t.keep_alive_pings = true;
        ws_.set_option(t);
        ws_.set_option(websocket::stream_base::decorator(
            [name = owner_.config_.title](websocket::response_type& r) { r.set(http::field::server, name); }));
        ws_.read_message_max(PAGE_MESSAGE_MAX);
        ws_.async_accept(req_, [self = shared_from_this()](beast::error_code ec) { self->on_accept(ec); });
    }

    // Starts at most one message and returns; when that write is done, send() calls it again,
    // until nothing differs from what was sent. The order is glyphs, status, picture. If pictures
    // A, B and C are published while one write runs, the next pump sees only C. Calling it at any
    // time is harmless, as it does nothing while a write is under way.
    void pump() {
        if (!open_ || writing_ || closing_) return;
        if (!glyphs_sent_) {
            glyphs_sent_ = true;
            return send(encode_glyphs(), true);
        }
        auto pub = owner_.current();
        if (!pub || pub->screens.empty()) return;
        // The viewer's own choice wins, then the PC named as shown, then the first. So a viewer
        // whose PC is gone from the snapshot moves to another one.
        const PublishedScreen* s = pub->find(pc_);
        if (!s) s = pub->find(pub->shown);
        if (!s) s = &pub->screens.front();
        // What was sent belongs to the previous PC; forgetting it makes the new PC's picture go
        // out even if the two are equal.
        if (pc_ != s->screen.name) {
            pc_ = s->screen.name;
            sent_frame_.reset();
        }
        StatusInfo info{owner_.config_.title, pc_, {}, s->screen.link, owner_.viewers_.load()};
        for (auto& o : pub->screens) info.pcs.push_back(o.screen.name);
        std::string status = encode_status(info);
        if (status != sent_status_) {
            sent_status_ = status;
            return send(std::move(status), true);
        }
        // Remembered as the write starts, so a picture published meanwhile is compared with this
        // one at the next pump. The first picture has sequence number 1.
        if (!sent_frame_ || *sent_frame_ != s->screen.frame) {
            sent_frame_ = s->screen.frame;
            return send(encode_screen(s->screen.frame, ++seq_, s->changed_ms), false);
        }
    }

private:
    void on_accept(beast::error_code ec) {
        // No new operation is started, so the handler's pointer is the last one and the session is
        // destroyed with it. The other early returns on an error end a session the same way, once
        // no other operation is pending.
        if (ec) return;
        // open_ stays false and the session is not added to the list, so a refused connection gets
        // no screen. The WebSocket standard allows a close reason of 123 bytes at most; keep
        // refusals short.
        if (!refusal_.empty()) {
            websocket::close_reason why(websocket::close_code::try_again_later);
            why.reason = refusal_;
            ws_.async_close(why, [self = shared_from_this()](beast::error_code) {});
            return;
        }
        open_ = true;
        owner_.add_session(shared_from_this());
        owner_.viewers_changed();
        pump();
        do_read();
    }

    // One read at a time: on_read() asks for the next only after it has emptied in_.
    void do_read() {
        ws_.async_read(in_, [self = shared_from_this()](beast::error_code ec, size_t) { self->on_read(ec); });
    }

    void on_read(beast::error_code ec) {
        // A closed or broken connection, a message too long: the session
        // ends here (the stream has sent its close already where one is due).
        if (ec) return;
        std::optional<PageMessage> m;
        // A binary message leaves m empty, and so is treated like text that does not decode.
        if (ws_.got_text()) m = decode_page_message(beast::buffers_to_string(in_.data()));
        // The next read appends to in_, so without this the next message would be decoded with the
        // old one in front.
        in_.consume(in_.size());
        if (!m) return close(websocket::close_code::policy_error);
        switch (m->kind) {
        case PageMessage::Kind::key:
            // The key is tagged with the PC seen now; a later "p" message does not redirect keys
            // already queued.
            owner_.push_input(WebInput{WebInput::Kind::key, pc_, m->input});
            break;
        case PageMessage::Kind::redraw:
            // Forgetting the sent picture makes pump() send it again to this viewer alone; the
            // queued input tells the simulation about the request too.
            sent_frame_.reset();
            owner_.push_input(WebInput{WebInput::Kind::redraw, pc_, {}});
            break;
        case PageMessage::Kind::show:
            // An unknown name leaves the choice as it was; the current screen is then simply sent
            // again.
            if (auto pub = owner_.current(); pub && pub->find(m->pc)) pc_ = m->pc;
            sent_frame_.reset();
            break;
        }
        pump();
        do_read();
    }

    // The caller must know that no write is running: the stream takes one at a time, and out_ has
    // to stay unchanged until the write completes.
    void send(std::string message, bool text) {
        out_ = std::move(message);
        writing_ = true;
        ws_.text(text);
        ws_.async_write(net::buffer(out_), [self = shared_from_this()](beast::error_code ec, size_t) {
            self->writing_ = false;
            if (ec) return;
            if (self->closing_) return self->finish_close();
            self->pump();
        });
    }

    // A close may not overlap a write on the stream, so it waits for a running one, whose handler
    // then calls finish_close(). With closing_ set, pump() starts nothing new.
    void close(websocket::close_code why) {
        closing_ = true;
        close_code_ = why;
        if (!writing_) finish_close();
    }

    void finish_close() {
        ws_.async_close(close_code_, [self = shared_from_this()](beast::error_code) {});
    }

    WebView::Impl& owner_;
    websocket::stream<beast::tcp_stream> ws_;
    http::request<http::empty_body> req_;
    beast::flat_buffer in_;
    std::string out_;
    std::string pc_;
    std::string sent_status_;
    std::optional<Frame> sent_frame_;
    uint32_t seq_ = 0;
    bool open_ = false, writing_ = false, closing_ = false, glyphs_sent_ = false;
    websocket::close_code close_code_ = websocket::close_code::normal;
    std::string refusal_;
};

// One HTTP connection, until it becomes a viewer or closes.
class HttpSession : public std::enable_shared_from_this<HttpSession> {
public:
    HttpSession(WebView::Impl& owner, tcp::socket s) : owner_(owner), stream_(std::move(s)) {
        ++owner_.http_connections_;
    }
    // Runs when the last handler lets go, also after upgrade() has given the socket away, so a
    // viewer does not take up an HTTP place.
    ~HttpSession() { --owner_.http_connections_; }

    void start() { read(); }

private:
    void read() {
        // A parser serves one request only, hence a fresh one each time. With a body limit of 0, a
        // request that carries a body fails to parse and gets a 400.
        parser_.emplace();
        parser_->header_limit(8 * 1024);
        parser_->body_limit(0);
        stream_.expires_after(REQUEST_TIME);
        http::async_read(stream_, buffer_, *parser_,
                         [self = shared_from_this()](beast::error_code ec, size_t) { self->on_read(ec); });
    }

    void on_read(beast::error_code ec) {
        // The peer has left or stayed silent too long, so there is nobody to answer; other errors
        // are malformed requests and get a reply.
        if (ec == http::error::end_of_stream || ec == beast::error::timeout || ec == net::error::operation_aborted ||
            ec == net::error::connection_reset)
            return shut();
        if (ec) return reply(http::status::bad_request, "Bad request.\n", false);
        auto& req = parser_->get();
        // A connection serves at most 100 requests: the count is 99 after the 99th, which may
        // still keep it open, and the 100th answer closes it.
        const bool keep = req.keep_alive() && ++requests_ < 100;
        if (req.method() != http::verb::get && req.method() != http::verb::head)
            return reply(http::status::method_not_allowed, "Only GET is served here.\n", keep);
        // Checked before the token, so a request under a foreign host name does not learn whether
        // its token was right.
        std::string host(req[http::field::host]);
        if (!owner_.check_->host_ok(host))
            return reply(http::status::misdirected_request,
                         "This server answers only to the address " + owner_.config_.title + " printed.\n", false);
        std::string_view target(req.target().data(), req.target().size());
        target = target.substr(0, target.find('?'));
        std::string_view given;
        std::string_view rest;
        // "/abc/x.js?v=1" gives token "abc" and rest "/x.js"; "/abc" gives "abc" and an empty
        // rest. A target without a leading slash leaves both empty. The views point into the
        // parser's request, so they are good only until the next read().
        if (target.starts_with("/")) {
            size_t slash = target.find('/', 1);
            given = target.substr(1, slash == std::string_view::npos ? std::string_view::npos : slash - 1);
            rest = slash == std::string_view::npos ? std::string_view() : target.substr(slash);
        }
        // A guesser gets no second try on the same connection.
        if (!token_equal(given, owner_.token_))
            return reply(http::status::forbidden,
                         "Wrong or missing token: open the address " + owner_.config_.title + " printed.\n", false);
        // Without the final slash a browser would resolve the page's relative links against "/",
        // and lose the token from them.
        if (rest.empty()) return redirect("/" + owner_.token_ + "/", keep);
        if (rest == "/ws") return upgrade(host);
        std::string_view name = rest == "/" ? std::string_view("index.html") : rest.substr(1);
        const PageFile* f = find_page_file(name);
        if (!f) return reply(http::status::not_found, "Not found.\n", keep);
        http::response<http::string_body> res{http::status::ok, req.version()};
        headers(res, host);
        res.set(http::field::content_type, beast::string_view(f->type.data(), f->type.size()));
        res.body() = std::string(f->body);
        res.prepare_payload();
        // Cleared only after prepare_payload(), so that a HEAD answer still states the length a
        // GET would have.
        if (req.method() == http::verb::head) res.body().clear();
        res.keep_alive(keep);
        write(std::move(res));
    }

    void upgrade(const std::string& host) {
        auto& req = parser_->get();
        if (!websocket::is_upgrade(req))
            return reply(http::status::upgrade_required, "This address is the screen's WebSocket.\n", false);
        // Browsers let a page of any site open a WebSocket to any address, so the server itself
        // has to compare the origin.
        std::string origin(req[http::field::origin]);
        if (!owner_.check_->origin_ok(origin, host))
            return reply(http::status::forbidden, "Refused: this page comes from another site.\n", false);
        std::string refusal;
        // Test and count happen in one handler on the single server thread, so two upgrades cannot
        // both take the last place. With max_viewers 2 and two viewers present, a third still gets
        // a session, but one that only tells it why it is refused.
        if (owner_.viewers_.load() >= owner_.config_.max_viewers)
            refusal = "Too many viewers: the web view takes " + std::to_string(owner_.config_.max_viewers) + " at once.";
        else
            ++owner_.viewers_;
        // stream_ has no socket from here on and no operation is pending, so this HttpSession ends
        // when the handler returns.
        auto s = std::make_shared<WsSession>(owner_, stream_.release_socket(), refusal);
        s->start(parser_->release());
    }

    // The token is part of the URL, which is why no Referer may carry it onward. Only page files
    // pass a host and get the content policy; it names the ws: address because not every browser
    // counts that as 'self'.
    template <class Res>
    void headers(Res& res, const std::string& host) {
        res.set(http::field::server, owner_.config_.title);
        res.set(http::field::cache_control, "no-store");
        res.set("X-Content-Type-Options", "nosniff");
        res.set("X-Frame-Options", "DENY");
        res.set("Referrer-Policy", "no-referrer");
        if (!host.empty())
            res.set("Content-Security-Policy",
                    "default-src 'none'; script-src 'self'; style-src 'self'; connect-src 'self' ws://" + host +
                        "; frame-ancestors 'none'; base-uri 'none'; form-action 'none'");
    }

    void reply(http::status status, const std::string& text, bool keep) {
        http::response<http::string_body> res{status, 11};
        headers(res, "");
        res.set(http::field::content_type, "text/plain; charset=utf-8");
        if (status == http::status::method_not_allowed) res.set(http::field::allow, "GET, HEAD");
        res.body() = text;
        res.prepare_payload();
        res.keep_alive(keep);
        write(std::move(res));
    }

    void redirect(const std::string& to, bool keep) {
        http::response<http::string_body> res{http::status::moved_permanently, 11};
        headers(res, "");
        res.set(http::field::location, to);
        res.prepare_payload();
        res.keep_alive(keep);
        write(std::move(res));
    }

    // The answer is moved into res_ because the write refers to it until done. Its keep-alive flag
    // then decides between reading the next request and shutting down.
    void write(http::response<http::string_body> res) {
        res_ = std::move(res);
        stream_.expires_after(REQUEST_TIME);
        http::async_write(stream_, res_, [self = shared_from_this()](beast::error_code ec, size_t) {
            if (ec || !self->res_.keep_alive()) return self->shut();
            self->read();
        });
    }

    // The error is ignored, as the peer may already be gone; the socket itself closes with the
    // session.
    void shut() {
        beast::error_code ec;
        stream_.socket().shutdown(tcp::socket::shutdown_both, ec);
    }

    WebView::Impl& owner_;
    beast::tcp_stream stream_;
    // Bytes read beyond one request stay here for the next read(), so it must not be cleared
    // between requests.
    beast::flat_buffer buffer_{8 * 1024};
    std::optional<http::request_parser<http::empty_body>> parser_;
    http::response<http::string_body> res_;
    int requests_ = 0;
};

}  // namespace

// The order matters: the port is known only after binding, the host check needs the port, and the
// thread starts last so that its handlers find every member set.
WebView::Impl::Impl(WebConfig c) : config_(std::move(c)), token_(config_.token.empty() ? make_token() : config_.token) {
    // make_address() takes only numeric addresses, so "localhost" is translated first; any other
    // name ends in a WebError.
    std::string ip = config_.address.host == "localhost" ? "127.0.0.1" : config_.address.host;
    const std::string where = url_authority(ip, config_.address.port);
    beast::error_code ec;
    auto addr = net::ip::make_address(ip, ec);
    if (ec) throw WebError("web view: '" + ip + "' is not an address");
    tcp::endpoint ep(addr, config_.address.port);
    // Each step runs only if the one before succeeded, so ec keeps the first failure for the
    // message.
    acceptor_.open(ep.protocol(), ec);
    if (!ec) acceptor_.set_option(net::socket_base::reuse_address(true), ec);
    if (!ec) acceptor_.bind(ep, ec);
    if (!ec) acceptor_.listen(net::socket_base::max_listen_connections, ec);
    if (ec) throw WebError("web view: cannot listen on " + where + ": " + ec.message());
    // If port 0 was asked for, the system has chosen one, and this is where it becomes known.
    port_ = acceptor_.local_endpoint().port();
    check_.emplace(ip, port_);
    // Listening everywhere, the address to print is this machine's own.
    url_ip_ = ip == "0.0.0.0" ? "127.0.0.1" : ip == "::" ? "::1" : ip;
    // Non-blocking, so that take_input() returns at once when nothing has been typed.
    event_fd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (event_fd_ < 0) throw WebError("web view: no event descriptor");
    // Must come before the thread: run() returns as soon as it has no work, and the pending accept
    // is what keeps it running.
    do_accept();
    thread_ = std::thread([this] {
        for (;;) {
            try {
                ioc_.run();
                return;
            } catch (const std::exception&) {
                // A handler that failed (out of memory) costs its connection
                // only; the view goes on.
            }
        }
    });
}

// stopping_ is set first because sessions still held by ioc_ are destroyed after this body, and
// their destructors call viewers_changed(), which must not post to a dying context. The descriptor
// closes only after the join, since handlers write to it.
WebView::Impl::~Impl() {
    stopping_ = true;
    ioc_.stop();
    if (thread_.joinable()) thread_.join();
    if (event_fd_ >= 0) ::close(event_fd_);
}

void WebView::Impl::do_accept() {
    acceptor_.async_accept(ioc_, [this](beast::error_code ec, tcp::socket s) {
        if (ec == net::error::operation_aborted) return;
        if (ec) {
            // Out of descriptors, say: try again in a moment rather than spin.
            retry_.expires_after(std::chrono::milliseconds(100));
            retry_.async_wait([this](beast::error_code e) {
                if (!e) do_accept();
            });
            return;
        }
        // Over the limit no session takes the socket, so it closes when the handler returns, and
        // accepting goes on.
        if (http_connections_ < MAX_HTTP_CONNECTIONS) std::make_shared<HttpSession>(*this, std::move(s))->start();
        do_accept();
    });
}

void WebView::Impl::push_input(WebInput in) {
    {
        std::lock_guard<std::mutex> g(mu_);
        if (inputs_.size() >= MAX_PENDING_INPUT) return;
        inputs_.push_back(std::move(in));
    }
    // Written after the input is queued, so whoever wakes finds it there.
    uint64_t one = 1;
    ssize_t n = ::write(event_fd_, &one, sizeof one);
    (void)n;  // a full counter is still readable, which is all it is for
}

std::vector<WebInput> WebView::Impl::take_input() {
    // Reading resets the counter, and must come before the queue is emptied. An input that arrives
    // in between is taken now and costs one empty wake-up; the other way round, its wake-up would
    // be lost.
    uint64_t v;
    ssize_t n = ::read(event_fd_, &v, sizeof v);
    (void)n;
    std::lock_guard<std::mutex> g(mu_);
    std::vector<WebInput> out(std::make_move_iterator(inputs_.begin()), std::make_move_iterator(inputs_.end()));
    inputs_.clear();
    return out;
}

void WebView::Impl::publish(std::vector<WebScreen> screens, const std::string& shown) {
    {
        std::lock_guard<std::mutex> g(mu_);
        // Screens are compared position by position, so a new order counts as a change. An
        // identical call returns here and wakes no session.
        if (published_ && published_->shown == shown && published_->screens.size() == screens.size()) {
            bool same = true;
            for (size_t i = 0; same && i < screens.size(); ++i) {
                const WebScreen& a = published_->screens[i].screen;
                same = a.name == screens[i].name && a.link == screens[i].link && a.frame == screens[i].frame;
            }
            if (same) return;
        }
        // A new object rather than a change to the old one, which sessions may be reading without
        // the lock.
        auto p = std::make_shared<Published>();
        p->shown = shown;
        const double now = wall_ms();
        for (auto& s : screens) {
            const PublishedScreen* before = published_ ? published_->find(s.name) : nullptr;
            // The time follows the picture, not the call: a frame first published at 1000 keeps
            // 1000 when only its link text changes at 1040. The comparison has to come before s is
            // moved from.
            double changed = before && before->screen.frame == s.frame ? before->changed_ms : now;
            p->screens.push_back(PublishedScreen{std::move(s), changed});
        }
        published_ = std::move(p);
    }
    if (!broadcast_posted_.exchange(true)) net::post(ioc_, [this] { broadcast(); });
}

void WebView::Impl::broadcast() {
    // Cleared before the sessions are pumped, so a publish during the loop posts another broadcast
    // and is not missed.
    broadcast_posted_ = false;
    std::erase_if(sessions_, [](const std::weak_ptr<WsSession>& w) { return w.expired(); });
    for (auto& w : sessions_)
        if (auto s = w.lock()) s->pump();
}

void WebView::Impl::viewers_changed() {
    // The count is on every viewer's bar. While the view shuts down there is
    // nobody left to tell.
    if (stopping_) return;
    // Posted rather than called directly, because the caller may be a session in the middle of its
    // destructor.
    if (!broadcast_posted_.exchange(true)) net::post(ioc_, [this] { broadcast(); });
}

WebView::WebView(WebConfig config) : impl_(std::make_shared<Impl>(std::move(config))) {}
// Releasing the Impl joins the server thread, so a view must not be destroyed from one of that
// thread's handlers.
WebView::~WebView() = default;
std::string WebView::url() const { return impl_->url(); }
uint16_t WebView::port() const { return impl_->port(); }
int WebView::wake_fd() const { return impl_->wake_fd(); }
std::vector<WebInput> WebView::take_input() { return impl_->take_input(); }
void WebView::publish(std::vector<WebScreen> screens, const std::string& shown) {
    impl_->publish(std::move(screens), shown);
}

}  // namespace pcsim::web
