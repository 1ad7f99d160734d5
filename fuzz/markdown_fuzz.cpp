// Markdown import on arbitrary text (gzip data too): one clear error, or a
// source that builds; and the text read in pieces, cut wherever it may
// be, gives the very source and warnings that it does read whole. Link
// definitions and footnotes reach across the pieces: the text is also
// read with a heading after each blank line, so that definitions, their
// uses and citations fall in pieces apart.
#include <algorithm>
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

// Pieces cut everywhere, and fewer, longer ones: each must read as the whole.
void check_pieces(const std::string& text) {
  std::vector<std::string> whole_warnings;
  const std::string whole = read_in_pieces(text, SIZE_MAX, whole_warnings);
  for (const size_t piece_bytes : {size_t{1}, size_t{97}}) {
    std::vector<std::string> piece_warnings;
    FUZZ_CHECK(read_in_pieces(text, piece_bytes, piece_warnings) == whole);
    FUZZ_CHECK(piece_warnings == whole_warnings);
  }
}

std::string headed_after_blanks(std::string_view text) {
  std::string out;
  for (size_t at = 0; at < text.size();) {
    const size_t eol = std::min(text.find('\n', at), text.size());
    const std::string_view line = text.substr(at, eol - at);
    out.append(line);
    if (eol < text.size()) out += '\n';
    if (line.find_first_not_of(" \t") == std::string_view::npos && eol < text.size()) out += "# h\n\n";
    at = eol + 1;
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace folio::fuzz;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::string path = import_dir() + "/m.md";
  write_input(path, text);
  import_and_check(path);
  if (size < 2 || data[0] != 0x1f || data[1] != 0x8b) {
    check_pieces(std::string(text));
    if (size <= 4096) check_pieces(headed_after_blanks(text));
  }
  return 0;
}
