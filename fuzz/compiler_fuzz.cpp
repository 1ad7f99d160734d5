// The document compiler on arbitrary source text: either errors that
// each name a place in the source and say what is wrong, or an image
// that opens, and whose source written back builds the same bytes again.
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "doc/image.h"
#include "fuzz_input.h"
#include "compiler/source_model.h"
#include "compiler/source_parse.h"
#include "compiler/source_write.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace folio;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  // The same text handed over in pieces cut anywhere, as import writes a
  // source: the pieces' lengths follow from the text.
  std::vector<SourceError> piece_errors;
  Model pieces;
  bool pieces_parsed;
  {
    SourceReader reader(piece_errors);
    size_t cut = 1 + size % 13;
    for (size_t at = 0; at < size; at += cut, cut = 1 + (cut * 7 + data[at % size]) % 29) {
      reader.read(text.substr(at, cut));
    }
    pieces_parsed = reader.finish(pieces);
  }
  std::vector<uint8_t> image;
  std::vector<SourceError> errors;
  Model model;
  if (!build_source(text, image, errors, &model)) {
    if (!pieces_parsed) {
      FUZZ_CHECK(piece_errors.size() == errors.size());
      for (size_t i = 0; i < errors.size(); ++i) {
        FUZZ_CHECK(format_error("f", piece_errors[i]) == format_error("f", errors[i]));
      }
    }
    FUZZ_CHECK(!errors.empty());
    size_t lines = 1;
    for (char c : text) lines += c == '\n';
    for (const SourceError& e : errors) {
      FUZZ_CHECK(e.line >= 1 && static_cast<size_t>(e.line) <= lines + 1);
      FUZZ_CHECK(e.column >= 1);
      FUZZ_CHECK(!e.message.empty());
    }
    return 0;
  }
  FUZZ_CHECK(errors.empty());
  DocumentImage opened;
  FUZZ_CHECK(!open_image_file(image, opened));
  // Written around its text where the pieces laid it, the same image.
  FUZZ_CHECK(pieces_parsed && piece_errors.empty());
  DocumentBytes in_place;
  FUZZ_CHECK(write_image_in_place(pieces, in_place));
  FUZZ_CHECK(in_place.size() == image.size() && std::memcmp(in_place.data(), image.data(), image.size()) == 0);

  // The image's own source, written back, builds the same bytes.
  const std::string again = write_source(model_from_image(opened, image.data()), "fuzz");
  std::vector<uint8_t> rebuilt;
  std::vector<SourceError> rebuild_errors;
  const bool ok = build_source(again, rebuilt, rebuild_errors);
  if (!ok) {
    for (const SourceError& e : rebuild_errors) std::fprintf(stderr, "%d:%d: %s\n", e.line, e.column, e.message.c_str());
  }
  FUZZ_CHECK(ok);
  FUZZ_CHECK(rebuilt == image);
  return 0;
}
