/*
 * Copies each PC's picture and link text into the view, and puts the keys that come back on the PC
 * they were typed at. Names cross here in both directions: publish() turns a PC's own name into
 * the one the page shows, and apply_input() turns it back through the same names_ list.
 */
#include "pcsim/web/rig_web.h"

#include "pcsim/plugs/outside_plug.h"
#include "platform/keyboard.h"
#include "platform/video.h"

namespace pcsim::web {

std::string link_text(Rig& rig, const Pc& p) {
    std::string s;
    // The cable comes first and outside links follow after two spaces: "COM1 null-modem cable to B
    // COM2 ..." for a cabled PC with an outside link on COM2.
    if (rig.cabled())
        for (auto& other : rig.pcs())
            if (&other != &p) s = "COM1 null-modem cable to " + other.name;
    for (auto& link : p.outside)
        s += (s.empty() ? "" : "  ") + std::string("COM") + std::to_string(link.com) + " " + link.plug->link_status();
    return s.empty() ? "no COM link" : s;
}

std::unique_ptr<RigWeb> RigWeb::start(Rig& rig, const WebAddress& address, const std::string& program,
                                      std::ostream& err) {
    WebConfig config;
    config.address = address;
    config.title = program;
    std::unique_ptr<WebView> view;
    try {
        view = std::make_unique<WebView>(std::move(config));
    } catch (const WebError& e) {
        throw SetupError(e.what());
    }
    err << program << ": web view at " << view->url() << std::endl;
    return std::make_unique<RigWeb>(rig, std::move(view));
}

bool RigWeb::apply_input() {
    bool redraw = false;
    for (auto& in : view_->take_input()) {
        if (in.kind == WebInput::Kind::redraw) {
            redraw = true;
            continue;
        }
        Pc* p = pc_named(in.pc);
        // A key whose name finds no PC is dropped, as is one that map_input() has no chord for.
        if (!p) continue;
        if (auto chord = map_input(in.input)) p->machine->keyboard().press(*chord);
    }
    return redraw;
}

void RigWeb::publish(const std::string& shown) {
    std::vector<WebScreen> screens;
    for (auto& p : rig_.pcs())
        screens.push_back(WebScreen{page_name(p.name), frame_from_video(p.machine->video()), link_text(rig_, p)});
    view_->publish(std::move(screens), page_name(shown));
}

std::string RigWeb::page_name(const std::string& pc) const {
    for (auto& [from, to] : names_)
        if (from == pc) return to;
    return pc;
}

Pc* RigWeb::pc_named(const std::string& page_name) {
    // Renames are tried before the rig's own names, so a page name that is also another PC's real
    // name means the renamed PC.
    for (auto& [from, to] : names_)
        if (to == page_name) return rig_.find(from);
    return rig_.find(page_name);
}

}  // namespace pcsim::web
