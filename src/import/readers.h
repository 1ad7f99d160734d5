// The readers of the formats that folio imports. Each adds one file's
// text to a book; `key` is the file's own prefix for its anchors, and
// `files` maps the base names of every file imported together to theirs,
// so that links between them resolve.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "import/book.h"

namespace folio::import {

struct FileInput {
  std::string path;  // as given, for messages
  std::string text;  // UTF-8 (or Latin-1), whole
  std::string key;   // unique among the files imported together
};

// Warnings are "FILE:LINE:COLUMN: warning: ..." or "FILE:LINE: warning: ...".
// How much Markdown is parsed at once: a text's nodes take many times its
// bytes, so a long text is read in pieces where it parses the same; pieces
// this small keep their nodes in the processor's caches while they are
// read (3 MB of text imported a third faster than in pieces of 1 MB).
inline constexpr size_t kMarkdownPiece = size_t{1} << 13;

// Gives up `in.text` once parsed, to keep the peak of memory down. False,
// with `error` naming the line, for a text that opens lists and quotes
// too deep to parse in time linear in its size.
bool read_markdown(FileInput& in, const std::map<std::string, std::string>& files, Book& book,
                   std::vector<std::string>& warnings, std::string& error, size_t piece_bytes = kMarkdownPiece);

// `text` is the whole manual: the main file with its sub-files' nodes
// after it. Gives its pages back to the system as the nodes in them are
// read, to keep the peak of memory down: it reads as zeros after.
void read_info(FileInput& in, const std::map<std::string, std::string>& files, Book& book,
               std::vector<std::string>& warnings);

// An anchor's key: the file's key and the fragment, lowered.
std::string anchor_key(const std::string& file_key, const std::string& fragment);

}  // namespace folio::import
