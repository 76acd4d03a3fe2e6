// gvtitle: paints the package's title screen and ends, leaving the picture
// on the screen and the cursor below it.
#pragma once
#include "common/module_context.h"
#include "common/screen.h"

namespace gvtitle {

class Gvtitle : public gv::ModuleContext {
public:
    int main(int argc, char** argv) override;
    pc::ImageLayout image() const override;

    void title_main();

private:
    gv::Screen screen_{*this};
};

}  // namespace gvtitle
