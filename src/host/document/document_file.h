// Loading a document from a file or from memory, and the English words
// for what is wrong with one.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "doc/image.h"
#include "host/files/files.h"

namespace folio {

// A document in memory. `image` points into `bytes`, or into the program's
// own data for the built-in document. When `bytes` maps the file, its link
// area is read from a copy (`links`), checked there: the records that
// readers trust to lie inside the area cannot change under them, whatever
// happens to the file. The text is read where it is mapped; every reader
// of it stops at text_size.
struct LoadedDocument {
  DocumentBytes bytes;
  DocumentBytes links;
  DocumentImage image;
  // Each page's text_start, walked while the file was read (PageWalk), for
  // Session; empty when the file was no image file or not walked whole.
  std::vector<PageEntry> directory;
};

// Reads and checks a document file, opened under `rules`. A regular file
// whose first and last bytes show it is no document is refused before the
// rest is read. On failure `error` is one line that names the file and
// says what is wrong.
bool load_document_file(const std::string& path, LoadedDocument& out, std::string& error,
                        const ReadRules& rules = {});
// The same for bytes already in memory (the built-in document); `name`
// stands for the file in the message.
bool load_document_bytes(std::vector<uint8_t> bytes, const std::string& name, LoadedDocument& out,
                         std::string& error);

// The document shown when none is named: the one that this program's own
// file carries when it was written as a single-file document (in its ELF
// section, or behind it with a trailer; only the headers are read to find
// out), otherwise `builtin`.
bool load_default_document(std::span<const uint8_t> builtin, LoadedDocument& out, std::string& error);
// The same with the program's file named, for tests.
bool load_default_document(const std::string& self_path, std::span<const uint8_t> builtin,
                           LoadedDocument& out, std::string& error);

// What an ImageError means, in English, with its offset where it has one.
std::string describe(const ImageError& e);

}  // namespace folio
