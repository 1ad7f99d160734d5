// The static site of a document: one HTML page per document page, its
// buttons as links, its windows as popovers, and a search over an index
// folded as the viewer folds its search.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "doc/image.h"

namespace folio {

struct SiteFile {
  std::string name;  // a plain file name, no folder
  std::string content;
};

// Every file of the site; page p is "page-P.html" and "index.html" leads to
// the start page. Precondition: `image` was accepted by the loaders.
std::vector<SiteFile> build_site(const DocumentImage& image);

// The start page's title row, blanks run together; "folio" when it is blank.
std::string document_title(const DocumentImage& image);

// UTF-8 text as HTML text or an attribute's value.
std::string html_escape(std::string_view utf8);

}  // namespace folio
