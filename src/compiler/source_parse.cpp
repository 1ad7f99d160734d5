/*
 * Takes source text to a model and on to an image, gathering errors on the way. SourceReader feeds
 * lines to the parser as pieces arrive, and its finish ends the parse and sorts the errors by
 * place. parse_source does this for a whole text; build_source then writes the image and opens it
 * again as a test before handing it over.
 */
#include "compiler/source_parse.h"

#include <algorithm>
#include <tuple>

#include "compiler/parse/parser.h"
#include "doc/image_format.h"
#include "host/document/document_file.h"

namespace folio {

using namespace format;

SourceReader::SourceReader(std::vector<SourceError>& errors) : errors_(errors) {
  errors_.clear();
  parser_ = std::make_unique<parse::Parser>(errors_);
}

SourceReader::~SourceReader() = default;

void SourceReader::read(std::string_view piece) {
  lines_.read(piece, [&](std::string_view line) { parser_->line(line); });
}

// Call once and last: it frees the parser, which read needs.
bool SourceReader::finish(Model& out) {
  lines_.finish([&](std::string_view line) { parser_->line(line); });
  const bool ok = parser_->finish(out);
  parser_.reset();
  // A consequence sorts as its cause does, after it.
  const auto key = [](const SourceError& e) {
    // An error at 10:1 caused by one at 3:5 gets the key (3, 5, 1, 10, 1), just after its cause's
    // (3, 5, 0, 3, 5) and before an error at 4:1.
    const SourcePlace& at = e.cause ? e.cause : SourcePlace{e.line, e.column};
    return std::tuple(at.line, at.column, e.cause ? 1 : 0, e.line, e.column);
  };
  std::stable_sort(errors_.begin(), errors_.end(),
                   [&](const SourceError& a, const SourceError& b) { return key(a) < key(b); });
  return ok;
}

bool parse_source(std::string_view text, Model& out, std::vector<SourceError>& errors) {
  SourceReader reader(errors);
  reader.read(text);
  return reader.finish(out);
}

bool open_built_image(const Model& m, std::span<const uint8_t> bytes, DocumentImage& opened,
                      std::vector<SourceError>& errors) {
  if (ImageError e = open_image_file(bytes, opened)) {
    // An action overrun is blamed on the statement that set the action count, if there is one;
    // other errors have no place in the source and go to 1:1.
    const SourcePlace place = e.code == ImageErrorCode::kActionOverrun && m.action_count_place
                                  ? m.action_count_place
                                  : SourcePlace{1, 1};
    errors.push_back({place.line, place.column, "the image would not open: " + describe(e), Fault::kImageWouldNotOpen, {}, {}, {}});
    return false;
  }
  return true;
}

bool build_source(std::string_view text, std::vector<uint8_t>& image, std::vector<SourceError>& errors,
                  Model* model) {
  Model m;
  if (!parse_source(text, m, errors)) return false;
  std::vector<uint8_t> bytes = write_image(m);
  DocumentImage opened;
  if (!open_built_image(m, bytes, opened, errors)) return false;
  // image and model are written only on success; a failure leaves both as they were.
  image = std::move(bytes);
  if (model != nullptr) *model = std::move(m);
  return true;
}

std::string format_error(const std::string& file, const SourceError& e) {
  return file + ":" + std::to_string(e.line) + ":" + std::to_string(e.column) + ": error: " + e.message;
}

}  // namespace folio
