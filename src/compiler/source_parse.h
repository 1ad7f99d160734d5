// The document source: reading it into a model, and compiling it into the
// bytes of an image file. docs/format.md describes the language.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "compiler/source_model.h"

namespace folio {

// The largest source that build reads; a larger file is refused before a
// byte of it is read. 65,535 pages of 25 full rows, every glyph written as
// three bytes of UTF-8, take 394 MB; statements and comments have room
// besides.
inline constexpr uint64_t kLargestSource = uint64_t{512} << 20;

struct SourceError {
  int line = 0;  // from 1
  int column = 0;  // from 1, in characters of the source line
  std::string message;
  // An error that may follow from another one (a mark whose button
  // statement failed) is listed after every error that is not.
  bool consequence = false;
};

// Reads a source. On errors, `errors` holds every one found, in the order
// of the source, those that may follow from another after the rest; `out`
// is not to be used.
bool parse_source(std::string_view text, Model& out, std::vector<SourceError>& errors);

// parse_source, then the image's bytes, which are also opened as the
// viewer would open them before they are handed back.
bool build_source(std::string_view text, std::vector<uint8_t>& image,
                  std::vector<SourceError>& errors, Model* model = nullptr);

// "FILE:LINE:COLUMN: error: MESSAGE"
std::string format_error(const std::string& file, const SourceError& e);

}  // namespace folio
