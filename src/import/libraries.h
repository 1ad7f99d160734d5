// cmark-gfm (with its GitHub extensions) and zlib, loaded when an import
// first needs them rather than with folio: a plain open does not pay the
// dynamic loader for them. The import code calls their functions by their
// own names; libraries.cpp defines those names and hands each call on to
// the library, loaded at the first.
#pragma once

#include <string>

namespace folio::import {

// Loads the libraries, once. False, with `error` one line that names what
// could not be loaded, when the system lacks one of them.
bool load_libraries(std::string& error);

}  // namespace folio::import
