// The web view: an HTTP and WebSocket server on a thread of its own that
// shows the screens the simulation publishes and hands back the keys typed
// into the page. It never touches a machine: the simulation thread publishes
// copies of its screens, and takes the keys when the view's descriptor wakes
// its loop.
#pragma once
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "pcsim/frame.h"
#include "pcsim/keymap.h"
#include "pcsim/web/address.h"

namespace pcsim::web {

// The view could not be started (address taken, no such address...): one
// line for the user.
struct WebError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct WebConfig {
    WebAddress address;
    std::string title = "pcsim";  // the program, in the page's title and bar
    int max_viewers = 4;
    std::string token;            // empty: a fresh random one
};

// One PC's screen as the page shows it.
struct WebScreen {
    std::string name;
    Frame frame;
    std::string link;  // the status row's words for its links
};

// Something a viewer did.
struct WebInput {
    enum class Kind { key, redraw };
    Kind kind = Kind::key;
    std::string pc;    // the PC the viewer was looking at
    TermInput input;   // key
};

class WebView {
public:
    // Binds and starts serving; throws WebError.
    explicit WebView(WebConfig config);
    ~WebView();
    WebView(const WebView&) = delete;
    WebView& operator=(const WebView&) = delete;

    // "http://127.0.0.1:8080/TOKEN/": the address to open, token included.
    std::string url() const;
    uint16_t port() const;

    // ---- the simulation thread ----------------------------------------
    // Readable while viewers' input waits for take_input().
    int wake_fd() const;
    std::vector<WebInput> take_input();
    // The screens as they are now and the one shown first to a new viewer.
    void publish(std::vector<WebScreen> screens, const std::string& shown);

    class Impl;

private:
    std::shared_ptr<Impl> impl_;
};

}  // namespace pcsim::web
