// The page's files, built into the program from pcsim/web/page/ (the build
// writes page_files.cpp): nothing is read from disk or fetched at run time.
#pragma once
#include <string_view>

namespace pcsim::web {

struct PageFile {
    std::string_view name;   // "index.html"
    std::string_view type;   // its Content-Type
    std::string_view body;
};

// nullptr when there is no such file.
const PageFile* find_page_file(std::string_view name);

}  // namespace pcsim::web
