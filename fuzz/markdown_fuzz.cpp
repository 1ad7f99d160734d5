// Markdown import on arbitrary text (gzip data too): one clear error, or a
// source that builds; and the text read in pieces, cut wherever it may
// be, gives the very source and warnings that it does read whole.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "import/book.h"
#include "import/readers.h"
#include "import_files.h"

namespace {

std::string read_in_pieces(const std::string& text, size_t piece_bytes, std::vector<std::string>& warnings) {
  using namespace folio::import;
  FileInput in{"m.md", text, "f1"};
  Book book;
  std::string source, error;
  if (!read_markdown(in, {{"m.md", "f1"}}, book, warnings, error, piece_bytes)) return "refused: " + error;
  if (!write_book_source(book, "m.md", source, warnings, error)) return "error: " + error;
  return source;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace folio::fuzz;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::string path = import_dir() + "/m.md";
  write_input(path, text);
  import_and_check(path);
  if (size < 2 || data[0] != 0x1f || data[1] != 0x8b) {
    std::vector<std::string> whole_warnings, piece_warnings;
    const std::string whole = read_in_pieces(std::string(text), SIZE_MAX, whole_warnings);
    FUZZ_CHECK(read_in_pieces(std::string(text), 1, piece_warnings) == whole);
    FUZZ_CHECK(piece_warnings == whole_warnings);
  }
  return 0;
}
