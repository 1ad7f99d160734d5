// cmark-gfm (with its GitHub extensions) and zlib, loaded when an import
// first needs them rather than with folio: a plain open does not pay the
// dynamic loader for them, an Info manual's import not for cmark-gfm, and
// a text that is not gzip data (or that libdeflate reads) not for zlib.
// The import code calls their functions by their own names;
// libraries.cpp defines those names and hands each call on to the
// library, loaded at the first.
#pragma once

#include <cstddef>
#include <string>

namespace folio::import {

// Loads cmark-gfm for `markdown`, else zlib, each once. False, with
// `error` one line that names what could not be loaded, when the system
// lacks it.
bool load_libraries(std::string& error, bool markdown = true);

// libdeflate's gzip decompression, where the system has the library
// (Debian's libdeflate0): a whole member at once, about twice as fast as
// zlib's. Null without it; zlib does the work then.
struct Deflate {
  void* (*alloc_decompressor)() = nullptr;
  void (*free_decompressor)(void* d) = nullptr;
  // 0 on success; in and out bytes taken and given.
  int (*gzip_decompress_ex)(void* d, const void* in, size_t in_bytes, void* out, size_t out_room, size_t* in_taken,
                            size_t* out_given) = nullptr;
};
const Deflate* deflate_library();

}  // namespace folio::import
