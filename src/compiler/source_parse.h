// The document source: reading it into a model, and compiling it into the
// bytes of an image file. docs/format.md describes the language.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "compiler/faults.h"
#include "compiler/source_model.h"

namespace folio {

namespace parse {
class Parser;
}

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

// Splits text given in pieces into its lines, each without its LF: a
// line that a piece cuts is kept until the piece that ends it.
class LineSplitter {
 public:
  template <typename F>
  void read(std::string_view piece, F&& each_line) {
    if (!partial_.empty()) {
      const size_t lf = piece.find('\n');
      if (lf == std::string_view::npos) {
        partial_.append(piece);
        return;
      }
      partial_.append(piece.substr(0, lf));
      each_line(std::string_view(partial_));
      partial_.clear();
      piece.remove_prefix(lf + 1);
    }
    for (size_t lf; (lf = piece.find('\n')) != std::string_view::npos; piece.remove_prefix(lf + 1)) {
      each_line(piece.substr(0, lf));
    }
    partial_.assign(piece);
  }
  // The last line, when the text does not end with a LF.
  template <typename F>
  void finish(F&& each_line) {
    if (!partial_.empty()) each_line(std::string_view(partial_));
    std::string().swap(partial_);
  }

 private:
  std::string partial_;
};

// parse_source of a source given in pieces, as import writes one: no more
// of it is held than the line that a piece cuts.
class SourceReader {
 public:
  explicit SourceReader(std::vector<SourceError>& errors);
  ~SourceReader();
  void read(std::string_view piece);
  // The end of the source; parse_source's result.
  bool finish(Model& out);

 private:
  std::vector<SourceError>& errors_;
  std::unique_ptr<parse::Parser> parser_;
  LineSplitter lines_;
};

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
