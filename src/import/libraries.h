// cmark-gfm (with its GitHub extensions) and zlib, loaded when an import
// first needs them rather than with folio: a plain open does not pay the
// dynamic loader for them, nor an Info manual's import for cmark-gfm. The import code calls their functions by their
// own names; libraries.cpp defines those names and hands each call on to
// the library, loaded at the first.
#pragma once

#include <string>

namespace folio::import {

// Loads zlib, and cmark-gfm too for `markdown`, each once. False, with
// `error` one line that names what could not be loaded, when the system
// lacks one of them.
bool load_libraries(std::string& error, bool markdown = true);

}  // namespace folio::import
