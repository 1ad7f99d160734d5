// The document source: reading it into a model, and compiling it into the
// bytes of an image file. docs/format.md describes the language.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "compiler/faults.h"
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
  Fault fault = Fault::kImageWouldNotOpen;
  std::string subject;     // the word or name it is about, for french_text
  std::string suggestion;  // what the author may have meant, or empty
  // For an error that follows from another (a mark left without its button
  // because the button's statement was wrong), where that other one stands.
  SourcePlace cause;
};

// Reads a source. On errors, `errors` holds every one found, in the order
// of the source, except that an error that follows from another comes
// right after it, and `out` is not to be used.
bool parse_source(std::string_view text, Model& out, std::vector<SourceError>& errors);

// Opens the image file written from a model that parse_source made, as
// the viewer would open it; false, with the error, when it would not open.
bool open_built_image(const Model& m, std::span<const uint8_t> bytes, DocumentImage& opened,
                      std::vector<SourceError>& errors);

// parse_source, then the image's bytes, which are also opened as the
// viewer would open them before they are handed back.
bool build_source(std::string_view text, std::vector<uint8_t>& image,
                  std::vector<SourceError>& errors, Model* model = nullptr);

// "FILE:LINE:COLUMN: error: MESSAGE"
std::string format_error(const std::string& file, const SourceError& e);

}  // namespace folio
