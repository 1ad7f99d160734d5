// The document readers on arbitrary bytes (image files, MS-DOS executables,
// images carried behind a program): either a clear error, or a document on
// which start-up, every page's loading and drawing, every record lookup,
// every window and a search through the text stay inside the file.
#include <cstdint>
#include <vector>

#include "checks.h"
#include "console/console.h"
#include "doc/executable.h"
#include "doc/image.h"
#include "host/document/document_file.h"
#include "play/headless.h"
#include "search/find.h"
#include "search/search.h"
#include "viewer/viewer.h"

namespace folio::fuzz {
namespace {

// Drawing every page of a huge document teaches the fuzzer nothing new
// after the first few hundred.
constexpr uint32_t kMaxPagesDrawn = 512;

// F4 again and again for a few bytes of the text itself, so that there are
// occurrences to find, show on their pages and read past, round to the
// start and past it again.
void search_through(Viewer& v) {
  const DocumentImage& image = v.doc.image;
  SearchState& s = v.search;
  const int n = 1 + image.text[0] % 3;
  TextReader text(v.doc);
  for (int i = 0; i < n; ++i) {
    uint8_t c = text.at(image.text_size / 2 + static_cast<uint32_t>(i));
    if (c == format::kLF || c == format::kCR || c == format::kTAB || c == 0x1B || c == 0) c = 'E';
    s.last_expression[i] = static_cast<char>(c);
    s.folded_pattern[i] = fold_char(c);
  }
  s.last_expression[n] = '\0';
  s.last_expression_length = static_cast<uint16_t>(n);
  // The vector path finds what a byte-by-byte reading finds.
  FUZZ_CHECK(find_folded(image.text, 0, image.text_size, s.folded_pattern, n) ==
             find_folded_bytewise(image.text, 0, image.text_size, s.folded_pattern, n));
  // F4 as the main loop runs it: each search that shows an occurrence goes
  // straight back to the main loop; one that finds none waits for Esc
  // under its message.
  for (int i = 0; i < 64; ++i) {
    if (step(v, Keystroke{keys::kF4}).waiting != Wait::kMain) break;
    FUZZ_CHECK(s.line + s.column <= image.text_size);
    FUZZ_CHECK(s.column >= static_cast<uint32_t>(n));
    check_viewer(v);
  }
}

void exercise(const DocumentImage& image) {
  HeadlessPlatform platform({}, false, false);
  platform.set_environment_block({0});
  Console console(platform);
  Document doc;
  doc.image = image;
  Viewer v(doc, console);
  std::vector<PageEntry> directory(image.page_count);
  FUZZ_CHECK(start_viewer(v, directory));
  check_document(doc);
  check_viewer(v);
  const uint32_t pages = image.page_count < kMaxPagesDrawn ? image.page_count : kMaxPagesDrawn;
  for (uint32_t p = 1; p <= pages; ++p) {
    v.state.current_page = static_cast<uint16_t>(p);
    v.state.current_button = 1;
    load_page(v);
    redraw(v);
    check_viewer(v);
    for (uint32_t k = 0; k <= v.state.button_count; ++k) paint_button_normal(v.display, static_cast<uint16_t>(k));
  }
  const uint32_t records = doc.action_record_count + 1u;
  for (uint32_t k = 0; k <= records && k <= 0xFFFF; ++k) show_window(v.display, static_cast<uint16_t>(k));
  search_through(v);
}

}  // namespace
}  // namespace folio::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  folio::DocumentImage image;
  const folio::ImageError e = folio::open_document({data, size}, image);
  if (e) {
    // Every refusal has words for it.
    FUZZ_CHECK(!folio::describe(e).empty());
    return 0;
  }
  folio::fuzz::exercise(image);
  return 0;
}
