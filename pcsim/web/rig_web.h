// The web view joined to the PCs of one pcsim run: publishes their screens
// and puts what viewers type on their keyboards, both from the simulation's
// own thread. The loops of terminal and headless mode call it.
#pragma once
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "pcsim/rig.h"
#include "pcsim/web/server.h"

namespace pcsim::web {

class RigWeb {
public:
    // Starts the web view of `rig` at `address` for `program` ("pcsim"), and
    // says where it is on `err`; throws SetupError.
    static std::unique_ptr<RigWeb> start(Rig& rig, const WebAddress& address, const std::string& program,
                                         std::ostream& err);
    RigWeb(Rig& rig, std::unique_ptr<WebView> view) : rig_(rig), view_(std::move(view)) {}

    // Keys typed in the page go to the PC their viewer sees; returns true
    // when a viewer asked for a redraw.
    bool apply_input();
    // The screens as they are now (sent on only when something changed);
    // `shown` is the PC a new viewer sees first.
    void publish(const std::string& shown);
    WebView& view() { return *view_; }
    // The page calls PC `pc` `shown_as` (gvremote's hidden PC shows the host).
    void rename(const std::string& pc, const std::string& shown_as) { names_.emplace_back(pc, shown_as); }

private:
    std::string page_name(const std::string& pc) const;
    Pc* pc_named(const std::string& page_name);
    Rig& rig_;
    std::unique_ptr<WebView> view_;
    std::vector<std::pair<std::string, std::string>> names_;
};

// Where a PC's COM links go: the cable to the other PC, and the outside
// links in the status row's words.
std::string link_text(Rig& rig, const Pc& p);

}  // namespace pcsim::web
