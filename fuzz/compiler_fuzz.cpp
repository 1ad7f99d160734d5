// The document compiler on arbitrary source text: either errors that
// each name a place in the source and say what is wrong, or an image
// that opens, and whose source written back builds the same bytes again.
#include <cstdint>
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
  std::vector<uint8_t> image;
  std::vector<SourceError> errors;
  Model model;
  if (!build_source(text, image, errors, &model)) {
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
